// The statistics view the shell mounts for the whole session.
export { AnalyticsPage as StatsView } from "./AnalyticsPage";

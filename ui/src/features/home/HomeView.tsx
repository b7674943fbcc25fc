// The home view the shell mounts for the whole session.
export { HomePage as HomeView } from "./HomePage";

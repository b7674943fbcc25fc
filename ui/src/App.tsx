// The application's frame; its screens mount here as they are built.
export function App() {
  return <main className="app" data-testid="app-root" />;
}

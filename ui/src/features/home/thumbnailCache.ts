// Thumbnails of list rows, shared by every cell: finished URLs and requests in flight, by path.
// Kept for as long as the interface runs; only the list's reset empties it.
const done = new Map<string, string>();
const inFlight = new Map<string, Promise<string | null>>();

export const listThumbnailCache = {
  get(path: string): string | undefined {
    return done.get(path);
  },

  /** The URL for `path`, sharing one request per path; null (not cached) when none can be had. */
  request(path: string, load: (path: string) => Promise<string | null>): Promise<string | null> {
    const url = done.get(path);
    if (url !== undefined) return Promise.resolve(url);
    const pending = inFlight.get(path);
    if (pending) return pending;
    const request = load(path)
      .then((result) => {
        if (result) done.set(path, result);
        return result || null;
      })
      .catch(() => null)
      .finally(() => {
        if (inFlight.get(path) === request) inFlight.delete(path);
      });
    inFlight.set(path, request);
    return request;
  },

  clear(): void {
    done.clear();
    inFlight.clear();
  },
};

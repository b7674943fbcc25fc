// The 36 px picture of a list row; PDFs and rows without a thumbnail show an icon instead.
import { FileImage, FileText } from "lucide-react";
import { memo, useEffect, useState } from "react";

import { loadListThumbnail } from "./backend";
import { listThumbnailCache } from "./thumbnailCache";

export const ListThumb = memo(function ListThumb({ path, ext }: { path: string; ext: string }) {
  const isPdf = ext.toUpperCase() === "PDF";
  const [url, setUrl] = useState<string | undefined>(() => (isPdf ? undefined : listThumbnailCache.get(path)));
  const [broken, setBroken] = useState(false);

  useEffect(() => {
    setBroken(false);
    if (isPdf) return setUrl(undefined);
    const cached = listThumbnailCache.get(path);
    setUrl(cached);
    if (cached) return;
    let live = true;
    void listThumbnailCache.request(path, loadListThumbnail).then((result) => {
      if (live && result) setUrl(result);
    });
    return () => {
      live = false;
    };
  }, [path, isPdf]);

  if (isPdf) return <FileText className="list-thumb-icon" size={24} aria-hidden />;
  if (!url || broken) return <FileImage className="list-thumb-icon" size={24} aria-hidden />;
  return (
    <img
      className="list-thumb"
      src={url}
      alt=""
      draggable={false}
      width={36}
      height={36}
      onError={() => setBroken(true)}
    />
  );
});

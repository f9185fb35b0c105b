import { useEffect, useState } from "react";
import { dictatePictureAt, type PagePicture } from "./pictures";

const RECHECK_MS = 60_000;

/** The Dictate page's picture for the current hour, checked every minute, on visibility changes and on focus. */
export function useDictatePicture(): PagePicture {
  const [picture, setPicture] = useState(() => dictatePictureAt());
  useEffect(() => {
    const recheck = () => {
      const next = dictatePictureAt();
      setPicture((current) => (current.src === next.src ? current : next));
    };
    const timer = window.setInterval(recheck, RECHECK_MS);
    document.addEventListener("visibilitychange", recheck);
    window.addEventListener("focus", recheck);
    return () => {
      window.clearInterval(timer);
      document.removeEventListener("visibilitychange", recheck);
      window.removeEventListener("focus", recheck);
    };
  }, []);
  return picture;
}

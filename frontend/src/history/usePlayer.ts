// One recording at a time: fetches the bytes of an entry, plays them as WAV and releases the object address when
// playback ends or is stopped. A failure to fetch or to play just leaves nothing playing.
import { useCallback, useMemo, useRef, useState } from "react";

export interface Player {
  playing: string | null;
  toggle(id: string): void;
  stop(): void;
}

export function usePlayer(fetchBytes: (id: string) => Promise<ArrayBuffer>): Player {
  const [playing, setPlaying] = useState<string | null>(null);
  const current = useRef<{ audio: HTMLAudioElement; url: string } | null>(null);
  const token = useRef(0);

  const stop = useCallback(() => {
    ++token.current;
    const now = current.current;
    current.current = null;
    if (now) {
      now.audio.pause();
      URL.revokeObjectURL(now.url);
    }
    setPlaying(null);
  }, []);

  const toggle = useCallback(
    (id: string) => {
      const was = playing;
      stop();
      if (was === id) return;
      const mine = token.current;
      setPlaying(id);
      fetchBytes(id).then(
        (bytes) => {
          if (mine !== token.current) return;
          stop();
          const url = URL.createObjectURL(new Blob([bytes], { type: "audio/wav" }));
          const audio = new Audio(url);
          const myToken = token.current;
          current.current = { audio, url };
          setPlaying(id);
          audio.onended = () => {
            if (myToken === token.current) stop();
          };
          audio.play().catch(() => {
            if (myToken === token.current) stop();
          });
        },
        () => {
          if (mine === token.current) setPlaying(null);
        },
      );
    },
    [fetchBytes, playing, stop],
  );

  return useMemo(() => ({ playing, toggle, stop }), [playing, toggle, stop]);
}

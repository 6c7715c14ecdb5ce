// Whether the component that holds the hook is still mounted: an answer that comes back after the
// counter closed changes nothing.
import { useEffect, useRef } from "react";

export function useLive() {
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  return live;
}

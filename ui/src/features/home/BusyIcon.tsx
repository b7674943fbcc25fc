// The Optimise button's busy glyph, turned in steps by a timer. The kit's own loading glyph
// spins by an endless CSS animation, which keeps the web view compositing every frame: without
// a graphics processor that took processor time from the batch the button stood for.
import { LoaderCircle } from "lucide-react";
import { useEffect, useState } from "react";

const STEPS_PER_TURN = 12;
const TURN_MS = 1000;

const reducedMotion = () =>
  typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;

export function BusyIcon() {
  const [step, setStep] = useState(0);
  useEffect(() => {
    if (reducedMotion()) return;
    const timer = setInterval(() => setStep((s) => (s + 1) % STEPS_PER_TURN), TURN_MS / STEPS_PER_TURN);
    return () => clearInterval(timer);
  }, []);
  return (
    <LoaderCircle
      size={15}
      aria-hidden
      data-testid="busy-icon"
      style={{ transform: `rotate(${(step * 360) / STEPS_PER_TURN}deg)` }}
    />
  );
}

'use client';

import { useEffect, useState } from 'react';
import { BRIDGE_READY_EVENT, getBridge } from '@/lib/fennic';

type State = 'checking' | 'available' | 'not available';

/** Shows whether the shell's native bridge (window.fennic) is present. */
export default function BridgeStatus() {
  // The server cannot know; decide after hydration to avoid a mismatch.
  const [state, setState] = useState<State>('checking');

  useEffect(() => {
    const check = () => setState(getBridge() ? 'available' : 'not available');
    check();
    window.addEventListener(BRIDGE_READY_EVENT, check);
    return () => window.removeEventListener(BRIDGE_READY_EVENT, check);
  }, []);

  return (
    <span id="bridge" data-state={state}>
      native bridge: {state}
    </span>
  );
}

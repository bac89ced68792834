'use client';

import { useEffect, useState } from 'react';
import { isFennic } from 'fennic-api';

type State = 'checking' | 'available' | 'not available';

/**
 * Shows whether the shell's native bridge is present. The shell publishes it
 * before the page's own scripts run, so one look after hydration tells.
 */
export default function BridgeStatus() {
  // The server cannot know; decide after hydration to avoid a mismatch.
  const [state, setState] = useState<State>('checking');

  useEffect(() => {
    setState(isFennic() ? 'available' : 'not available');
  }, []);

  return (
    <span id="bridge" data-state={state}>
      native bridge: {state}
    </span>
  );
}

'use client';

import { useEffect, useState } from 'react';
import { isFennic, listen } from 'fennic-api';

/** The event the program sends when a second launch brings it to the front. */
const FOCUS_EVENT = 'fennic-single-instance-focus';

/** How many times a second launch brought this window to the front. */
export default function FocusCount() {
  const [count, setCount] = useState(0);
  const [listening, setListening] = useState(false);

  useEffect(() => {
    if (!isFennic()) return;
    let unlisten: (() => Promise<void>) | undefined;
    let gone = false;
    listen(FOCUS_EVENT, () => setCount((n) => n + 1)).then(
      (stop) => {
        if (gone) void stop();
        else {
          unlisten = stop;
          setListening(true);
        }
      },
      () => setListening(false),
    );
    return () => {
      gone = true;
      if (unlisten) void unlisten();
    };
  }, []);

  return (
    <span id="focus-count" data-listening={listening ? 'yes' : 'no'}>
      Brought to the front by another launch: <strong>{count}</strong>{' '}
      {count === 1 ? 'time' : 'times'}
    </span>
  );
}

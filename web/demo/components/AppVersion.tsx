'use client';

import { useEffect, useState } from 'react';
import { getVersion, isFennic } from 'fennic-api';

/** The program's version, asked from the shell through the page API module. */
export default function AppVersion() {
  const [text, setText] = useState('checking');

  useEffect(() => {
    if (!isFennic()) {
      setText('not running inside Fennic');
      return;
    }
    getVersion().then(
      (version) => setText(version),
      (error: unknown) => setText(error instanceof Error ? error.message : String(error)),
    );
  }, []);

  return (
    <span id="app-version" data-state={text === 'checking' ? 'checking' : 'done'}>
      App version: {text}
    </span>
  );
}

'use client';

import { useEffect } from 'react';
import { getVersion, isFennic } from 'fennic-api';

// Once per page load, even if React runs effects twice in development.
let sent = false;

/**
 * Tells the server that the page has hydrated (see app/api/page-loaded),
 * with the version the shell answers when the page runs inside it.
 */
export default function LoadBeacon() {
  useEffect(() => {
    if (sent) return;
    sent = true;
    const post = (version: string | null) =>
      fetch('/api/page-loaded', {
        method: 'POST',
        cache: 'no-store',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ version }),
      });
    const version = isFennic() ? getVersion().catch(() => null) : Promise.resolve(null);
    version.then(post).catch(() => {
      // Best effort: the beacon only matters to tests and benchmarks.
    });
  }, []);
  return null;
}

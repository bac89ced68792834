'use client';

import { useEffect } from 'react';

// Once per page load, even if React runs effects twice in development.
let sent = false;

/** Tells the server that the page has hydrated (see app/api/page-loaded). */
export default function LoadBeacon() {
  useEffect(() => {
    if (sent) return;
    sent = true;
    fetch('/api/page-loaded', { method: 'POST', cache: 'no-store' }).catch(() => {
      // Best effort: the beacon only matters to tests and benchmarks.
    });
  }, []);
  return null;
}

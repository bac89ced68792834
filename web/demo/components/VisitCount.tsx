'use client';

import { useEffect, useState } from 'react';

interface Visits {
  folder: string | null;
  visits: number | null;
  returningVisits: number | null;
  returning: boolean;
}

// Once per page load, even if React runs effects twice in development.
let counted: Promise<Visits> | null = null;

/**
 * What the server keeps in its data folder (app/api/visits): the visits it
 * counted there across starts, and whether this window brought back the
 * cookie the server set on an earlier start. Ids: server-data-dir,
 * visit-count, returning-visit-count, visit-cookie.
 */
export default function VisitCount() {
  const [visits, setVisits] = useState<Visits | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    counted ??= fetch('/api/visits', { method: 'POST', cache: 'no-store' }).then(async (response) => {
      if (!response.ok) throw new Error(`the server answered ${response.status}`);
      return (await response.json()) as Visits;
    });
    counted.then(setVisits, (err: unknown) => setError(err instanceof Error ? err.message : String(err)));
  }, []);

  if (error) return <span id="visit-count-error">Visits: {error}</span>;
  if (!visits) return <span id="visit-count-pending">Visits: counting…</span>;
  if (!visits.folder) return <span id="server-data-dir">The server has no data folder (not inside Fennic).</span>;
  return (
    <span>
      The server keeps its data in <code id="server-data-dir">{visits.folder}</code>:{' '}
      <strong id="visit-count">{visits.visits}</strong> visits counted there,{' '}
      <strong id="returning-visit-count">{visits.returningVisits}</strong> of them with the cookie of an earlier
      start; this window&apos;s cookie:{' '}
      <span id="visit-cookie">{visits.returning ? 'kept from an earlier start' : 'new'}</span>
    </span>
  );
}

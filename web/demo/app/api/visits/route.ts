import { mkdir, readFile, rename, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { cookies } from 'next/headers';

// The server's own data, kept where Fennic says: FENNIC_APP_DATA_DIR is a
// private folder of this app's that outlives restarts and updates and goes
// with "Purge local data and quit". A server writes there and nowhere else
// (its own folder inside the bundle is replaced by every update).
//
// POST counts one visit in visits.json there and answers what the file
// holds. A visit whose request brings the visitor cookie (set here, for a
// year) counts as a returning one: the cookie outlived the restart.
export const runtime = 'nodejs';
export const dynamic = 'force-dynamic';

const VISITOR_COOKIE = 'fennic-demo-visitor';
const ONE_YEAR_SECONDS = 365 * 24 * 60 * 60;

interface Visits {
  visits: number;
  returningVisits: number;
}

async function readVisits(file: string): Promise<Visits> {
  try {
    const parsed: unknown = JSON.parse(await readFile(file, 'utf8'));
    const { visits, returningVisits } = (parsed ?? {}) as Partial<Visits>;
    if (Number.isSafeInteger(visits) && Number.isSafeInteger(returningVisits)) {
      return { visits: visits as number, returningVisits: returningVisits as number };
    }
  } catch {
    // Missing or damaged: counting starts again.
  }
  return { visits: 0, returningVisits: 0 };
}

// Whole or not at all: a crash mid-write leaves the previous count.
async function writeVisits(file: string, visits: Visits): Promise<void> {
  const temporary = `${file}.${process.pid}.tmp`;
  await writeFile(temporary, JSON.stringify(visits) + '\n', { mode: 0o600 });
  await rename(temporary, file);
}

// One visit at a time, so that two requests never lose a count.
let queue: Promise<unknown> = Promise.resolve();

export async function POST(): Promise<Response> {
  const folder = process.env.FENNIC_APP_DATA_DIR;
  const jar = await cookies();
  const returning = jar.get(VISITOR_COOKIE) !== undefined;
  jar.set(VISITOR_COOKIE, '1', { maxAge: ONE_YEAR_SECONDS, httpOnly: true, sameSite: 'lax', path: '/' });
  if (!folder || !path.isAbsolute(folder)) {
    return Response.json({ folder: null, visits: null, returningVisits: null, returning });
  }
  const file = path.join(folder, 'visits.json');
  const counted = queue.then(async () => {
    await mkdir(folder, { recursive: true, mode: 0o700 });
    const visits = await readVisits(file);
    visits.visits += 1;
    if (returning) visits.returningVisits += 1;
    await writeVisits(file, visits);
    return visits;
  });
  queue = counted.catch(() => undefined);
  try {
    const visits = await counted;
    return Response.json({ folder, ...visits, returning });
  } catch (err) {
    console.error(`fennic-demo: cannot count the visit in ${file}:`, err);
    return Response.json({ error: `cannot write ${file}` }, { status: 500 });
  }
}

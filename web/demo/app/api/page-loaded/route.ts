import { appendFile } from 'node:fs/promises';

// Load beacon: the page POSTs here once it has hydrated. When the server's
// environment names a log file in FENNIC_DEMO_LOAD_LOG, one line
// "loaded <milliseconds since epoch>" is appended to it; otherwise nothing
// is recorded. Tests and benchmarks set the variable on the shell process,
// whose environment the server inherits.
export const runtime = 'nodejs';
export const dynamic = 'force-dynamic';

export async function POST(): Promise<Response> {
  const logFile = process.env.FENNIC_DEMO_LOAD_LOG;
  if (logFile) {
    try {
      await appendFile(logFile, `loaded ${Date.now()}\n`);
    } catch (err) {
      console.error(`fennic-demo: cannot append to ${logFile}:`, err);
      return new Response('cannot write load log\n', { status: 500 });
    }
  }
  return new Response(null, { status: 204 });
}

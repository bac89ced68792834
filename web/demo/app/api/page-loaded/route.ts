import { appendFile } from 'node:fs/promises';

// Load beacon: the page POSTs here once it has hydrated. When the server's
// environment names a log file in FENNIC_DEMO_LOAD_LOG, one line
// "loaded <milliseconds since epoch>" is appended to it, followed by
// " version=<v>" when the page ran inside the shell and the shell answered
// plugin:app|version; otherwise nothing is recorded. Tests and benchmarks set
// the variable on the shell process, whose environment the server inherits.
export const runtime = 'nodejs';
export const dynamic = 'force-dynamic';

async function versionOf(request: Request): Promise<string | null> {
  try {
    const body: unknown = await request.json();
    const version = (body as { version?: unknown } | null)?.version;
    return typeof version === 'string' && /^[0-9A-Za-z.+-]{1,64}$/.test(version) ? version : null;
  } catch {
    return null;
  }
}

export async function POST(request: Request): Promise<Response> {
  const logFile = process.env.FENNIC_DEMO_LOAD_LOG;
  if (logFile) {
    const version = await versionOf(request);
    const line = `loaded ${Date.now()}${version ? ` version=${version}` : ''}\n`;
    try {
      await appendFile(logFile, line);
    } catch (err) {
      console.error(`fennic-demo: cannot append to ${logFile}:`, err);
      return new Response('cannot write load log\n', { status: 500 });
    }
  }
  return new Response(null, { status: 204 });
}

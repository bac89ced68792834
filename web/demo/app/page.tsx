import AppVersion from '@/components/AppVersion';
import BridgeStatus from '@/components/BridgeStatus';
import FileControls from '@/components/FileControls';
import FocusCount from '@/components/FocusCount';
import LoadBeacon from '@/components/LoadBeacon';
import NativeControls from '@/components/NativeControls';
import StorageControls from '@/components/StorageControls';
import UpdateControls from '@/components/UpdateControls';
import VisitCount from '@/components/VisitCount';

// Read the server's environment on every request, never at build time.
export const dynamic = 'force-dynamic';

function serverUrl(host: string, port: string): string {
  const shownHost = host.includes(':') && !host.startsWith('[') ? `[${host}]` : host;
  return `http://${shownHost}:${port}`;
}

export default function Home() {
  const port = process.env.PORT || '3000';
  const host = process.env.HOSTNAME || '0.0.0.0';
  const url = serverUrl(host, port);

  return (
    <main>
      <header>
        {/* A plain <img>: the file comes from public/ as it is. */}
        {/* eslint-disable-next-line @next/next/no-img-element */}
        <img id="logo" src="/fennic.svg" alt="Fennic logo" width={64} height={64} />
        <h1 id="title">Fennic demo</h1>
      </header>

      <p id="about">
        A demo web application shipped inside the Fennic desktop shell.
      </p>

      <section aria-labelledby="state-heading">
        <h2 id="state-heading">State</h2>
        <ul>
          <li id="served-by">
            Served by the embedded Node server at <code id="server-url">{url}</code>
          </li>
          <li>
            Port: <code id="port">{port}</code>
          </li>
          <li>
            Node: <code id="node-version">{process.version}</code>
          </li>
          <li>
            <BridgeStatus />
          </li>
          <li>
            <AppVersion />
          </li>
          <li>
            <FocusCount />
          </li>
          <li>
            <VisitCount />
          </li>
        </ul>
      </section>

      <NativeControls />
      <FileControls />
      <StorageControls />
      <UpdateControls />
      <LoadBeacon />
    </main>
  );
}

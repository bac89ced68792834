// Build configuration for the Fennic demo application.
//
// `output: 'standalone'` produces .next/standalone/server.js plus a minimal
// node_modules, which is what the desktop shell starts with its own Node.
// Images are served as-is (no optimizer, so no native image library is
// needed at run time), and tracing is rooted at this folder so the
// standalone tree does not pick up files from the surrounding repository.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const demoRoot = path.dirname(fileURLToPath(import.meta.url));

/** @type {import('next').NextConfig} */
const nextConfig = {
  output: 'standalone',
  images: { unoptimized: true },
  outputFileTracingRoot: demoRoot,
  turbopack: { root: demoRoot },
  poweredByHeader: false,
  reactStrictMode: true,
};

export default nextConfig;

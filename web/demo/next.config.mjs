// Build configuration for the Fennic demo application.
//
// `output: 'standalone'` produces .next/standalone/server.js plus a minimal
// node_modules, which is what the desktop shell starts with its own Node.
// Images are served as-is (no optimizer), so the optional native image
// library (sharp and its libvips binaries, which npm installs alongside
// next) is kept out of the standalone tree: next only loads it lazily for
// image optimization, which this app never does. Tracing is rooted at this
// folder so the standalone tree does not pick up files from the surrounding
// repository.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const demoRoot = path.dirname(fileURLToPath(import.meta.url));

/** @type {import('next').NextConfig} */
const nextConfig = {
  output: 'standalone',
  images: { unoptimized: true },
  outputFileTracingRoot: demoRoot,
  outputFileTracingExcludes: {
    '*': [
      '**/node_modules/sharp/**/*',
      '**/node_modules/@img/**/*',
      '**/node_modules/detect-libc/**/*',
      '**/node_modules/semver/**/*',
    ],
  },
  turbopack: { root: demoRoot },
  poweredByHeader: false,
  reactStrictMode: true,
};

export default nextConfig;

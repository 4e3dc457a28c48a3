// Writes the site: one self-contained index.html, so that it plays from any
// server with any file types and straight from disk. The template's
// <script src="page.js"> becomes the page's code inline, and its
// <script id="wasm" ...> element receives the module gzipped and in base64
// (which gzips back to within a few hundred bytes of the module's own gzip).
//   node make_page.js TEMPLATE PAGE_JS MODULE_WASM OUTPUT_HTML
'use strict';

const fs = require('node:fs');
const zlib = require('node:zlib');

const [template, pageJs, moduleWasm, output] = process.argv.slice(2);
if (!output) {
  console.error('usage: node make_page.js TEMPLATE PAGE_JS MODULE_WASM OUTPUT_HTML');
  process.exit(2);
}
const html = fs.readFileSync(template, 'utf8');
const code = fs.readFileSync(pageJs, 'utf8');
const packed = zlib.gzipSync(fs.readFileSync(moduleWasm), { level: 9 }).toString('base64');
if (/<\/script/i.test(code)) throw new Error(`${pageJs} holds "</script", which would end it early`);

const MODULE = '<script id="wasm" type="application/gzip"></script>';
const CODE = '<script src="page.js"></script>';
const replaceOnce = (text, what, by) => {
  if (text.split(what).length !== 2) throw new Error(`${template} must hold ${what} once`);
  return text.replace(what, () => by);
};
const page = replaceOnce(replaceOnce(html, MODULE, MODULE.replace('><', `>${packed}<`)),
                         CODE, `<script>\n${code}</script>`);
fs.writeFileSync(output, page);

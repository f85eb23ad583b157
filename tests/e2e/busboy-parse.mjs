// An independent multipart parser for the cross-checks of the form parser: npm busboy parses
// each body of a manifest and prints, per body, its parts in the body's order (fields with their
// bytes in base64; files with name, filename, SHA-256, whether they arrived whole, and their
// bytes in base64 when the part had no file name) and the error it reported, if any.
//
//   node busboy-parse.mjs MANIFEST.json      // [{"file": path, "type": content type}, ...]
import { createReadStream, readFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
import busboy from 'busboy';

function parse({ file, type }) {
  return new Promise((resolve) => {
    const result = { parts: [], error: null };
    let pending = 0;
    let finished = false;
    const done = () => { if (finished && pending === 0) resolve(result); };
    const bb = busboy({ headers: { 'content-type': type }, defCharset: 'latin1', defParamCharset: 'utf8',
                        limits: { fieldSize: 64 << 20, fields: 1e6, files: 1e6, parts: 1e6 } });
    bb.on('field', (name, value) =>
      result.parts.push({ kind: 'field', name, base64: Buffer.from(value, 'latin1').toString('base64') }));
    bb.on('file', (name, stream, info) => {
      ++pending;
      const hash = createHash('sha256');
      const chunks = [];
      let failed = false;
      const entry = { kind: 'file', name, filename: info.filename ?? null };
      result.parts.push(entry);
      stream.on('data', (d) => {
        hash.update(d);
        if (entry.filename === null) chunks.push(d);
      });
      stream.on('error', () => { failed = true; });
      stream.on('close', () => {
        entry.complete = !failed && stream.readableEnded;
        entry.sha256 = hash.digest('hex');
        if (entry.filename === null) entry.base64 = Buffer.concat(chunks).toString('base64');
        --pending;
        done();
      });
    });
    bb.on('error', (e) => { result.error = String(e.message || e); finished = true; done(); });
    bb.on('close', () => { finished = true; done(); });
    createReadStream(file).pipe(bb);
  });
}

const manifest = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const out = [];
for (const entry of manifest) out.push(await parse(entry));
process.stdout.write(JSON.stringify(out));

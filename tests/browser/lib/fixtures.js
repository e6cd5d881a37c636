// Small files the tests hand to the panel's file inputs.
"use strict";

// An ESP-IDF application image as the server checks it: the image header, the application description
// at offset 32, the rest filler (the same layout as the C++ tests' image).
function esp32Image({ size = 70000, magic = 0xe9, descriptionMagic = 0xabcd5432 } = {}) {
  const bytes = Buffer.alloc(size);
  for (let i = 256; i < size; i++) bytes[i] = (i * 7) % 251;
  bytes[0] = magic;
  bytes.writeUInt16LE(0, 12);
  bytes.writeUInt32LE(descriptionMagic, 32);
  bytes.write("leitor-precos", 80, "latin1");
  bytes.write("14:05:09", 112, "latin1");
  bytes.write("Mar  1 2025", 128, "latin1");
  bytes.write("v5.1.2", 144, "latin1");
  for (let i = 0; i < 32; i++) bytes[176 + i] = 0xa0 + i;
  return bytes;
}

function file(name, content, mimeType = "application/octet-stream") {
  return { name, mimeType, buffer: Buffer.isBuffer(content) ? content : Buffer.from(content, "utf8") };
}

module.exports = { esp32Image, file };

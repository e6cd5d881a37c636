// Writes web/img/reset-code.svg, the barcode a terminal scans to return to its factory settings.
// The symbology and the value are the firmware's; this server only draws them: Code 128 (set B) with
// twelve data characters, which gives the 46 bars of the printed card (start 3 + data 36 + check 3 +
// stop 4), on a 78.8 mm × 24 mm white label with 22 mm bars and no human-readable text.
// Run: node web/art/reset-code.js
"use strict";
const fs = require("node:fs");
const path = require("node:path");

const RESET_CODE = { symbology: "code128-b", value: "RESETFABRICA" };

const LABEL_MM = { width: 78.8, height: 24, bar: 22 };
const QUIET_MODULES = 10;

// Code 128 bar and space widths in modules, by symbol value; 103–105 start A/B/C, 106 stop.
const PATTERNS = [
  "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
  "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
  "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
  "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
  "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
  "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
  "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
  "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
  "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
  "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
  "114131", "311141", "411131", "211412", "211214", "211232", "2331112",
];
const START_B = 104;
const STOP = 106;

// The symbol values of a set B text: start, data, check, stop.
function code128B(text) {
  const data = [...text].map((c) => {
    const code = c.charCodeAt(0);
    if (code < 32 || code > 127) throw new Error(`not in Code 128 set B: ${JSON.stringify(c)}`);
    return code - 32;
  });
  const check = data.reduce((sum, value, i) => sum + value * (i + 1), START_B) % 103;
  return [START_B, ...data, check, STOP];
}

// Bars as [start module, width in modules], counted from the left quiet zone's start.
function bars(symbols) {
  const out = [];
  let x = QUIET_MODULES;
  for (const symbol of symbols) {
    [...PATTERNS[symbol]].forEach((width, i) => {
      if (i % 2 === 0) out.push([x, Number(width)]);
      x += Number(width);
    });
  }
  return { bars: out, modules: x + QUIET_MODULES };
}

function resetCodeSVG(code = RESET_CODE) {
  if (code.symbology !== "code128-b") throw new Error(`unsupported symbology ${code.symbology}`);
  const drawn = bars(code128B(code.value));
  const mm = LABEL_MM.width / drawn.modules;
  const top = (LABEL_MM.height - LABEL_MM.bar) / 2;
  const fixed = (n) => Number(n.toFixed(4));
  const rects = drawn.bars.map(([x, width]) =>
    `<rect x="${fixed(x * mm)}" y="${top}" width="${fixed(width * mm)}" height="${LABEL_MM.bar}"/>`).join("");
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${LABEL_MM.width}mm" height="${LABEL_MM.height}mm" ` +
    `viewBox="0 0 ${LABEL_MM.width} ${LABEL_MM.height}" shape-rendering="crispEdges">` +
    `<rect width="${LABEL_MM.width}" height="${LABEL_MM.height}" fill="#fff"/><g fill="#000">${rects}</g></svg>\n`;
}

module.exports = { RESET_CODE, PATTERNS, LABEL_MM, code128B, resetCodeSVG };

if (require.main === module) {
  const out = path.join(__dirname, "..", "img", "reset-code.svg");
  fs.writeFileSync(out, resetCodeSVG());
  console.log(`wrote ${out}`);
}

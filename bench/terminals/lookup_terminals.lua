-- Price lookups of random known barcodes from 50 distinct terminals, each request carrying its terminal's
-- headers, so the terminal record's write is in the path of every lookup.
math.randomseed(os.time())
local sent = 0
request = function()
  sent = sent + 1
  local terminal = sent % 50 + 1
  return wrk.format("GET", string.format("/api/v1/price?barcode=789%010d", math.random(1, 50000)), {
    ["X-Terminal-ID"] = string.format("leitor-%02d", terminal),
    ["X-Terminal-Name"] = string.format("Caixa %02d", terminal),
    ["X-Firmware-Version"] = "1.4.2",
    ["User-Agent"] = "ESP32HTTPClient",
  })
end

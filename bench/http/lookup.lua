-- Random known barcodes from the seeded catalogue (7890000000001 .. 7890000050000).
math.randomseed(os.time())
request = function()
  return wrk.format("GET", string.format("/api/v1/price?barcode=789%010d", math.random(1, 50000)))
end

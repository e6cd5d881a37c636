-- Panel searches over the seeded catalogue: a name fragment or a barcode fragment, first page.
local terms = {"teste+1", "Produto", "78900000", "4999", "teste+25"}
math.randomseed(os.time())
request = function()
  return wrk.format("GET", "/api/products?q=" .. terms[math.random(#terms)] .. "&page=1&page_size=50")
end

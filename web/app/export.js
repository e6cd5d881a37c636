/* ---------- Catalogue export ---------- */
// The catalogue, or the products of the search shown, as a CSV or XLSX file that the browser saves.

// The answer's body as a file, with request's sign-in and error rules.
async function requestFile(path) {
  let response = await send(path);
  if (response.status === 401) {
    await requireLogin();
    response = await send(path);
  }
  if (!response.ok) throw new Error(await errorMessage(response));
  return response.blob();
}

async function exportCatalog(format) {
  const query = searchText();
  const file = await requestFile(`/api/export/${format}${query === "" ? "" : `?q=${encodeURIComponent(query)}`}`);
  const link = document.createElement("a");
  link.href = URL.createObjectURL(file);
  link.download = `produtos.${format}`;
  document.body.append(link);
  link.click();
  link.remove();
  // The download has its own copy once it started.
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

function bindExport() {
  for (const format of ["csv", "xlsx"]) {
    byId(`export-${format}`).addEventListener("click", () => exportCatalog(format).catch(showErrorToast));
  }
}

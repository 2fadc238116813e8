// Main interface of window "nova" with a studio open.
const raiz = document.getElementById("app");
if (raiz) {
  const p = document.createElement("p");
  p.className = "vazio";
  p.textContent = "Interface principal em construção.";
  raiz.append(p);
}

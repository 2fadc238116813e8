// Welcome page shown in window "nova" when no studio is open.
const previa = window.__PREVIA__ || {};
const versao = document.getElementById("versao");
if (versao && typeof previa.versao === "string") versao.textContent = "Versão " + previa.versao;

// What the chat shows while the assistant works: the text of the tool in use, else a text chosen
// by the seconds elapsed and by what the user asked for.

export const RUXI_TOOL_STATUS: Readonly<Record<string, string>> = {
  resumo_painel: "A ver o painel…",
  listar_documentos: "A procurar documentos…",
  ver_documento: "A abrir o documento…",
  procurar_clientes: "A procurar clientes…",
  procurar_produtos: "A procurar produtos…",
  ver_empresa: "A ver a empresa…",
  emitir_documento: "A preparar o documento…",
  converter_em_recibo: "A preparar a conversão…",
  criar_cliente: "A preparar o cliente…",
  editar_cliente: "A preparar a alteração do cliente…",
  apagar_cliente: "A preparar…",
  criar_produto: "A preparar o produto…",
  editar_produto: "A preparar a alteração do produto…",
  apagar_produto: "A preparar…",
  alterar_empresa: "A preparar a alteração da empresa…",
  validar: "A validar os dados…",
};

export function ruxiToolStatus(name: string): string {
  return Object.prototype.hasOwnProperty.call(RUXI_TOOL_STATUS, name) ? RUXI_TOOL_STATUS[name] : "A consultar…";
}

export const VERB_PATTERN =
  /(?<!\p{L})(emit|cri[ae]|fa(z|ça|zer)(-me)?\s+(uma?|outr|nov|mais)|ger[ae]|prepar|alter|edit|apag|elimin|convert|pag(ar|ue)(?!\p{L})|regist|adicion)/iu;
export const DOCUMENT_PATTERN = /factur|fatur|pr[oó][- ]?forma|recibo|(?<!\p{L})f[rt](?!\p{L})/iu;
export const OBJECT_PATTERN = new RegExp(`${DOCUMENT_PATTERN.source}|client|produt|servi[cç]o|empresa`, "iu");

/** The progress line for a turn that has run `seconds` whole seconds on the request `text`. */
export function thinkingText(seconds: number, text: string, withCompany: boolean): string {
  if (withCompany && VERB_PATTERN.test(text) && OBJECT_PATTERN.test(text)) {
    if (seconds < 2) return "O Ruxi está a trabalhar…";
    if (seconds < 6) return DOCUMENT_PATTERN.test(text) ? "A preparar o documento…" : "A preparar o pedido…";
    if (seconds < 14) return "A confirmar clientes, produtos e totais…";
    return "Quase pronto. A preparar o cartão para confirmar…";
  }
  if (seconds < 3) return "O Ruxi está a escrever…";
  if (seconds < 10) return "O Ruxi está a trabalhar…";
  return "Ainda a trabalhar, só mais um pouco…";
}

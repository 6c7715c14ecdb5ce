// The service's closed table of refusal codes (cloud/src/core/api_error.h, kErrorTable), mirrored
// row for row: code, HTTP status and the default Portuguese text. cloud/tests/error_table_test.cpp and
// serviceErrors.test.ts fail when the two differ, so a code added there is added here too.

export const SERVICE_ERRORS = {
  BAD_REQUEST: { status: 400, text: "Pedido inválido." },
  BAD_JSON: { status: 400, text: "O pedido não é JSON válido." },
  JSON_TOO_DEEP: { status: 400, text: "O pedido tem demasiados níveis encaixados." },
  NOT_FOUND: { status: 404, text: "Registo não encontrado." },
  METHOD_NOT_ALLOWED: { status: 405, text: "Método não suportado." },
  REQUEST_TIMEOUT: { status: 408, text: "O pedido demorou demasiado a chegar." },
  LENGTH_REQUIRED: { status: 411, text: "O pedido tem de indicar o seu tamanho (Content-Length)." },
  PAYLOAD_TOO_LARGE: { status: 413, text: "O pedido é demasiado grande." },
  URI_TOO_LONG: { status: 414, text: "O endereço do pedido é demasiado longo." },
  UNSUPPORTED_ENCODING: { status: 415, text: "Codificação do pedido não suportada." },
  HEADERS_TOO_LARGE: { status: 431, text: "Os cabeçalhos do pedido são demasiado grandes." },
  TOO_MANY_CONNECTIONS: { status: 429, text: "Demasiadas ligações abertas deste computador. Tente de novo." },
  ORIGIN_NOT_ALLOWED: { status: 403, text: "Origem não autorizada." },
  INTERNAL: { status: 500, text: "Erro interno do serviço." },
  UNAVAILABLE: { status: 503, text: "Serviço indisponível. Tente mais tarde." },
  DATABASE_BUSY: { status: 503, text: "O serviço está ocupado. Tente de novo dentro de momentos." },
  DATABASE_READ_ONLY: { status: 503, text: "A base de dados só pode ser lida: nada foi gravado." },
  STORAGE_FULL: { status: 507, text: "O disco do serviço está cheio: nada foi gravado." },
  UNAUTHENTICATED: { status: 401, text: "Sessão expirada. Entre de novo." },
  INVALID_REFRESH_TOKEN: { status: 401, text: "A sessão terminou. Entre de novo." },
  INVALID_CREDENTIALS: { status: 401, text: "Email ou palavra-passe incorrectos." },
  BAD_PIN: { status: 401, text: "PIN incorrecto." },
  FORBIDDEN: { status: 403, text: "Não tem permissão para esta operação." },
  STORE_FORBIDDEN: { status: 403, text: "Não tem acesso a esta loja." },
  USER_DISABLED: { status: 403, text: "Esta conta está desactivada." },
  ACCESS_REVOKED: { status: 403, text: "O seu acesso foi retirado." },
  NO_TENANT: { status: 403, text: "Crie primeiro a empresa." },
  EMAIL_NOT_VERIFIED: { status: 403, text: "Confirme o seu email antes de entrar." },
  POSTO_NOT_REGISTERED: { status: 403, text: "Este computador não está registado como posto." },
  TOO_MANY_ATTEMPTS: { status: 429, text: "Demasiadas tentativas erradas. Tente de novo dentro de 15 minutos." },
  CONFLICT: { status: 409, text: "O registo foi alterado entretanto. Reveja e tente de novo." },
  IDEMPOTENCY_KEY_REUSED: { status: 422, text: "Esta chave já foi usada noutro pedido." },
  INVALID_ID: { status: 400, text: "Identificador inválido." },
  MISSING_FIELDS: { status: 400, text: "Preencha os campos obrigatórios." },
  INVALID_NAME: { status: 400, text: "Indique o nome." },
  INVALID_EMAIL: { status: 400, text: "Indique um email válido." },
  PASSWORD_TOO_LONG: { status: 400, text: "A palavra-passe pode ter no máximo 128 caracteres." },
  MEMBER_OUT_OF_REACH: { status: 403, text: "Não pode alterar um membro com mais acesso do que o seu." },
  SERVICE_BUSY: { status: 503, text: "O serviço está ocupado. Tente de novo dentro de momentos." },
  WEAK_PASSWORD: { status: 400, text: "A palavra-passe precisa de 8 caracteres ou mais." },
  EMAIL_EXISTS: { status: 409, text: "Já existe uma conta com este email." },
  INVALID_MODE: { status: 400, text: "Modo desconhecido." },
  INVALID_OOB_CODE: { status: 400, text: "Este link expirou ou já foi usado. Peça outro." },
  INVALID_PIN: { status: 400, text: "O PIN tem 4 a 6 algarismos." },
  INVALID_NIF: { status: 400, text: "Indique o NIF da empresa." },
  INVALID_FIELD: { status: 400, text: "Um campo do pedido tem um valor de tipo errado." },
  INVALID_TAXPAYER_TYPE: { status: 400, text: "Escolha o tipo de contribuinte: colectiva ou singular." },
  NIF_TAKEN: { status: 409, text: "Já existe uma empresa registada com este NIF." },
  INVALID_ADDRESS: { status: 400, text: "Indique a morada." },
  INVALID_PHONE: { status: 400, text: "Indique um telefone válido." },
  INVALID_IBAN: { status: 400, text: "O IBAN não é válido." },
  INVALID_BANK: { status: 400, text: "O nome do banco é demasiado longo." },
  INVALID_KEY: { status: 400, text: "Cole a chave privada completa, de -----BEGIN a -----END." },
  MISSING_FILE: { status: 400, text: "Escolha uma imagem." },
  INVALID_FILE_TYPE: { status: 400, text: "Use JPEG, PNG ou WebP." },
  FILE_TOO_LARGE: { status: 400, text: "O ficheiro é demasiado grande." },
} as const satisfies Record<string, { status: number; text: string }>;

export type ServiceErrorCode = keyof typeof SERVICE_ERRORS;

/** True for a code of the service's table (the client's own codes are in errors.ts). */
export function isServiceErrorCode(code: string): code is ServiceErrorCode {
  return Object.prototype.hasOwnProperty.call(SERVICE_ERRORS, code);
}

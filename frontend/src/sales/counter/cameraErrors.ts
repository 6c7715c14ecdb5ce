// What the camera dialog says when the camera cannot start, by the kind of failure.

export const CAMERA_DENIED_TEXT =
  "O browser não deu acesso à câmara. Autorize a câmara para este site (ícone ao lado do endereço) e tente de novo.";
export const CAMERA_MISSING_TEXT = "Este aparelho não tem câmara disponível. Use um leitor de códigos de barras ou escreva o código.";
export const CAMERA_FAILED_TEXT = "Não foi possível abrir a câmara. Use um leitor de códigos de barras ou escreva o código.";

export function cameraErrorText(error: unknown): string {
  const name = (error as { name?: unknown } | null)?.name;
  if (name === "NotAllowedError" || name === "SecurityError" || name === "PermissionDeniedError") return CAMERA_DENIED_TEXT;
  if (name === "NotFoundError" || name === "OverconstrainedError" || name === "DevicesNotFoundError") return CAMERA_MISSING_TEXT;
  return CAMERA_FAILED_TEXT;
}

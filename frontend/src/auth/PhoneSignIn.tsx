// SMS sign-in: number form, then six code boxes; the identity SDK sends and checks the code.
import { Box, Button, Field, Flex, HStack, Input, InputGroup, Stack, Text } from "@chakra-ui/react";
import { useCallback, useEffect, useId, useRef, useState } from "react";
import type { UserProfile } from "../core/session";
import { formatPhone, isValidPhone, normalizePhone, toIntlPhone } from "../domain/phone";
import { completeSignIn } from "../shell/stores/auth";
import { AuthError } from "../shell/stores/authError";
import { identity, type PhoneConfirmation } from "../core/identity/index";
import { AuthErrorAlert, errorFieldProps } from "./AuthLayout";
import { phoneErrorMessage } from "./messages";

export const CODE_LENGTH = 6;
export const RESEND_WAIT_S = 60;
export const RECAPTCHA_CONTAINER_ID = "phone-recaptcha";
export const PHONE_FORMAT_ERROR = "Indique um número angolano com 9 dígitos, por exemplo 923 000 000.";

/** Send and confirm through the identity SDK; the verifier lives inside the SDK module. */
export function usePhoneSignIn(containerId: string = RECAPTCHA_CONTAINER_ID) {
  const confirmation = useRef<PhoneConfirmation | null>(null);
  const sendCode = useCallback(
    async (intlNumber: string) => {
      confirmation.current = await identity().sendPhoneCode(containerId, intlNumber);
    },
    [containerId],
  );
  const confirmCode = useCallback(async (code: string): Promise<UserProfile> => {
    if (!confirmation.current) throw new AuthError("Peça primeiro o código por SMS.");
    const tokens = await confirmation.current.confirm(code);
    return completeSignIn({ idToken: tokens.idToken, refreshToken: tokens.refreshToken });
  }, []);
  useEffect(() => () => {
    confirmation.current = null;
  }, []);
  return { sendCode, confirmCode };
}

export function CodeBoxes({ value, onChange, disabled, fieldProps }: { value: string; onChange: (v: string) => void; disabled?: boolean; fieldProps?: object }) {
  const refs = useRef<(HTMLInputElement | null)[]>([]);
  useEffect(() => refs.current[0]?.focus(), []);
  const put = (index: number, typed: string) => {
    const digits = typed.replace(/\D+/g, "");
    if (!digits) {
      onChange(value.slice(0, index) + value.slice(index + 1));
      return;
    }
    const next = (value.slice(0, index) + digits).slice(0, CODE_LENGTH);
    onChange(next);
    refs.current[Math.min(next.length, CODE_LENGTH - 1)]?.focus();
  };
  return (
    <HStack gap="2">
      {Array.from({ length: CODE_LENGTH }, (_, i) => (
        <Input
          key={i}
          ref={(el) => {
            refs.current[i] = el;
          }}
          aria-label={`Dígito ${i + 1} do código`}
          inputMode="numeric"
          autoComplete={i === 0 ? "one-time-code" : "off"}
          placeholder="·"
          textAlign="center"
          fontFamily="mono"
          fontSize="lg"
          w="3rem"
          disabled={disabled}
          {...fieldProps}
          value={value[i] ?? ""}
          onChange={(e) => put(i, e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Backspace" && !value[i] && i > 0) {
              onChange(value.slice(0, i - 1));
              refs.current[i - 1]?.focus();
            }
          }}
          onPaste={(e) => {
            e.preventDefault();
            put(i, e.clipboardData.getData("text"));
          }}
        />
      ))}
    </HStack>
  );
}

export function PhoneSignIn({ onSignedIn }: { onSignedIn: (p: UserProfile) => void }) {
  const { sendCode, confirmCode } = usePhoneSignIn();
  const [phone, setPhone] = useState("");
  const [sentTo, setSentTo] = useState<string | null>(null);
  const [codeForm, setCodeForm] = useState(false);
  const [code, setCode] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [wait, setWait] = useState(0);
  const errorId = useId();

  useEffect(() => {
    if (!codeForm || wait <= 0) return;
    const t = setTimeout(() => setWait((w) => w - 1), 1000);
    return () => clearTimeout(t);
  }, [codeForm, wait]);

  const send = async () => {
    const intl = toIntlPhone(phone);
    if (!intl) {
      setError(PHONE_FORMAT_ERROR);
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await sendCode(intl);
      setSentTo(phone);
      setCode("");
      setCodeForm(true);
      setWait(RESEND_WAIT_S);
    } catch (e) {
      setError(phoneErrorMessage(e));
    } finally {
      setBusy(false);
    }
  };

  const confirm = async (typed: string) => {
    if (typed.length !== CODE_LENGTH) return;
    setBusy(true);
    setError(null);
    try {
      onSignedIn(await confirmCode(typed));
    } catch (e) {
      setError(phoneErrorMessage(e));
      setBusy(false);
    }
  };

  return (
    <Stack gap="4">
      <AuthErrorAlert message={error} id={errorId} />
      {!codeForm ? (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void send();
          }}
        >
          <Stack gap="4">
            <Field.Root required>
              <Field.Label>Número de telemóvel</Field.Label>
              <InputGroup startAddon="+244">
                <Input type="tel" inputMode="numeric" placeholder="923 000 000" autoFocus required value={phone} onChange={(e) => setPhone(normalizePhone(e.target.value))} {...errorFieldProps(error, errorId)} />
              </InputGroup>
              <Field.HelperText>Enviamos um código por SMS. Se for a primeira vez, a conta é criada.</Field.HelperText>
            </Field.Root>
            <Button type="submit" colorPalette="brand" w="full" disabled={!isValidPhone(phone)} loading={busy}>
              Receber código
            </Button>
          </Stack>
        </form>
      ) : (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void confirm(code);
          }}
        >
          <Stack gap="4">
            <Text>
              Enviámos um código de 6 dígitos para <strong>{formatPhone(sentTo)}</strong>.
            </Text>
            <Field.Root>
              <Field.Label>Código SMS</Field.Label>
              <CodeBoxes
                value={code}
                disabled={busy}
                fieldProps={errorFieldProps(error, errorId)}
                onChange={(next) => {
                  setCode(next);
                  if (next.length === CODE_LENGTH) void confirm(next);
                }}
              />
            </Field.Root>
            <Button type="submit" colorPalette="brand" w="full" disabled={code.length !== CODE_LENGTH} loading={busy}>
              Confirmar código
            </Button>
            <Flex justify="space-between">
              <Button variant="ghost" size="sm" onClick={() => setCodeForm(false)}>
                Alterar número
              </Button>
              <Button variant="ghost" size="sm" disabled={wait > 0 || busy} onClick={() => void send()}>
                {wait > 0 ? `Reenviar em ${wait}s` : "Reenviar código"}
              </Button>
            </Flex>
          </Stack>
        </form>
      )}
      <Box id={RECAPTCHA_CONTAINER_ID} />
    </Stack>
  );
}

// On-screen keypad for a PIN of 4 to 6 digits; the keyboard drives it from anywhere in the window.
import { Button, Input, SimpleGrid, Stack } from "@chakra-ui/react";
import { Delete } from "lucide-react";
import { useEffect, useRef } from "react";

export const PIN_MIN = 4;
export const PIN_MAX = 6;

export interface PinPadProps {
  value: string;
  onChange: (pin: string) => void;
  onSubmit: () => void;
  busy?: boolean;
  /** The id of the refusal shown under the keypad, while there is one. */
  errorId?: string;
}

export function PinPad({ value, onChange, onSubmit, busy = false, errorId }: PinPadProps) {
  // The window listener reads the latest props without being re-attached on every digit.
  const latest = useRef({ value, onChange, onSubmit, busy });
  latest.current = { value, onChange, onSubmit, busy };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const { value: pin, onChange: change, onSubmit: submit, busy: working } = latest.current;
      if (e.ctrlKey || e.altKey || e.metaKey || working) return;
      if (/^[0-9]$/.test(e.key)) {
        e.preventDefault();
        if (pin.length < PIN_MAX) change(pin + e.key);
      } else if (e.key === "Backspace") {
        e.preventDefault();
        change(pin.slice(0, -1));
      } else if (e.key === "Enter") {
        e.preventDefault();
        if (pin.length >= PIN_MIN) submit();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const add = (d: string) => {
    if (value.length < PIN_MAX) onChange(value + d);
  };

  return (
    <Stack gap="3" maxW="18rem" mx="auto" w="full">
      <Input autoFocus aria-label="PIN" aria-invalid={errorId ? true : undefined} aria-describedby={errorId} readOnly textAlign="center" fontSize="2xl" letterSpacing="0.4em" value={"•".repeat(value.length)} tabIndex={-1} />
      <SimpleGrid columns={3} gap="2">
        {["1", "2", "3", "4", "5", "6", "7", "8", "9"].map((d) => (
          <Button key={d} size="xl" variant="outline" disabled={busy} onClick={() => add(d)}>
            {d}
          </Button>
        ))}
        <Button size="xl" variant="ghost" aria-label="Apagar" disabled={busy} onClick={() => onChange(value.slice(0, -1))}>
          <Delete />
        </Button>
        <Button size="xl" variant="outline" disabled={busy} onClick={() => add("0")}>
          0
        </Button>
        <Button size="xl" colorPalette="brand" disabled={value.length < PIN_MIN} loading={busy} onClick={onSubmit}>
          Entrar
        </Button>
      </SimpleGrid>
    </Stack>
  );
}

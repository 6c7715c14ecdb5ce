import { IconButton, Input, InputGroup, type InputProps } from "@chakra-ui/react";
import { Eye, EyeOff } from "lucide-react";
import { useState } from "react";

/** A password input with a show/hide button. */
export function PasswordInput(props: InputProps) {
  const [shown, setShown] = useState(false);
  return (
    <InputGroup
      endElement={
        <IconButton size="xs" variant="ghost" aria-label={shown ? "Esconder palavra-passe" : "Mostrar palavra-passe"} onClick={() => setShown((s) => !s)}>
          {shown ? <EyeOff /> : <Eye />}
        </IconButton>
      }
    >
      <Input {...props} type={shown ? "text" : "password"} />
    </InputGroup>
  );
}

import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { EMPTY_COMPANY, type CompanyInfo } from "../core/session";
import { renderWithKit } from "../shell/widgets/testKit";
import { CompanyFields } from "./CompanyFields";
import { FeKeyForm } from "./FeKeyForm";
import { LogoUpload, LOGO_MAX_BYTES } from "./LogoUpload";

afterEach(cleanup);

const fileOf = (bytes: number, type: string, name = "logo") => new File([new Uint8Array(bytes)], name, { type });
const choose = (testId: string, file: File) =>
  act(async () => {
    fireEvent.change(screen.getByTestId(testId), { target: { files: [file] } });
  });

describe("LogoUpload", () => {
  it.each([
    ["a GIF", fileOf(10, "image/gif"), "Use JPEG, PNG ou WebP."],
    ["a file without a type", fileOf(10, ""), "Use JPEG, PNG ou WebP."],
    ["a PNG one byte over the limit", fileOf(LOGO_MAX_BYTES + 1, "image/png"), "O ficheiro tem mais de 5 MB."],
  ])("refuses %s before sending", async (_n, file, message) => {
    const onUpload = vi.fn(async () => undefined);
    renderWithKit(<LogoUpload hasLogo={false} onUpload={onUpload} />);
    await choose("logo-input", file);
    expect(screen.getByRole("alert").textContent).toBe(message);
    expect(onUpload).not.toHaveBeenCalled();
  });

  it.each(["image/png", "image/jpeg", "image/webp"])("sends a %s of exactly 5 MiB and keeps its preview", async (type) => {
    const onUpload = vi.fn(async () => undefined);
    renderWithKit(<LogoUpload hasLogo={false} onUpload={onUpload} />);
    await choose("logo-input", fileOf(LOGO_MAX_BYTES, type));
    expect(onUpload).toHaveBeenCalledTimes(1);
    expect(screen.getByAltText("Logótipo da empresa")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each([
    ["the error's message", new Error("Precisa de internet para isto."), "Precisa de internet para isto."],
    ["the fallback for an error without one", new Error(""), "Falha no envio."],
  ])("a failed upload drops the preview back to the stored logo and shows %s", async (_n, failure, message) => {
    renderWithKit(<LogoUpload hasLogo currentUrl="https://cdn.test/old.png" onUpload={async () => Promise.reject(failure)} />);
    await choose("logo-input", fileOf(100, "image/png"));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe(message));
    expect(screen.getByAltText("Logótipo da empresa").getAttribute("src")).toBe("https://cdn.test/old.png");
  });

  it("offers removal only with a remove callback and a logo", async () => {
    const { unmount } = renderWithKit(<LogoUpload hasLogo onUpload={async () => undefined} />);
    expect(screen.queryByText("Remover logótipo")).toBeNull();
    unmount();
    const onRemove = vi.fn(async () => undefined);
    renderWithKit(<LogoUpload hasLogo onUpload={async () => undefined} onRemove={onRemove} />);
    await act(async () => fireEvent.click(screen.getByText("Remover logótipo")));
    expect(onRemove).toHaveBeenCalledTimes(1);
  });
});

describe("FeKeyForm", () => {
  const key = (n: number) => "k".repeat(n);
  const area = () => screen.getByLabelText("Chave privada da AGT") as HTMLTextAreaElement;
  const sendButton = (label = "Guardar chave") => screen.getByRole("button", { name: new RegExp(label) }) as HTMLButtonElement;

  it.each([
    ["39 characters", key(39), true],
    ["39 characters within blanks", "  \n" + key(39) + "\n\n ", true],
    ["40 characters", key(40), false],
    ["40 characters within blanks", "\n  " + key(40) + "  \n", false],
  ])("send button disabled state with %s", (_n, text, disabled) => {
    renderWithKit(<FeKeyForm onSubmit={async () => undefined} />);
    fireEvent.change(area(), { target: { value: text } });
    expect(sendButton().disabled).toBe(disabled);
  });

  it("sends the trimmed key once and empties the text area on success", async () => {
    const onSubmit = vi.fn(async () => undefined);
    renderWithKit(<FeKeyForm onSubmit={onSubmit} submitLabel="Activar facturação electrónica" />);
    fireEvent.change(area(), { target: { value: "  " + key(50) + "\n" } });
    await act(async () => fireEvent.click(sendButton("Activar facturação electrónica")));
    expect(onSubmit).toHaveBeenCalledWith(key(50));
    expect(area().value).toBe("");
  });

  it.each([
    ["the service's message", new Error("Chave inválida para este NIF."), "Chave inválida para este NIF."],
    ["the fallback", new Error(""), "Não foi possível guardar a chave."],
  ])("a refused key keeps the text and shows %s", async (_n, failure, message) => {
    renderWithKit(<FeKeyForm onSubmit={async () => Promise.reject(failure)} />);
    fireEvent.change(area(), { target: { value: key(45) } });
    await act(async () => fireEvent.click(sendButton()));
    expect(screen.getByRole("alert").textContent).toBe(message);
    expect(area().value).toBe(key(45));
  });

  it("refuses a key file over 65536 bytes without touching the text, and loads one of 65536", async () => {
    renderWithKit(<FeKeyForm onSubmit={async () => undefined} />);
    fireEvent.change(area(), { target: { value: "typed" } });
    await choose("fe-key-file", new File(["x".repeat(70000)], "big.pem"));
    expect(screen.getByRole("alert").textContent).toBe("Este ficheiro é grande demais para uma chave privada. Escolha o ficheiro .pem ou .key.");
    expect(area().value).toBe("typed");
    await choose("fe-key-file", new File(["\n" + "y".repeat(65534) + "\n"], "key.pem"));
    await waitFor(() => expect(area().value).toBe("y".repeat(65534)));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("CompanyFields", () => {
  function Harness({ initial = EMPTY_COMPANY, seen }: { initial?: CompanyInfo; seen: CompanyInfo[] }) {
    const [value, setValue] = useState<CompanyInfo>({ ...initial });
    return (
      <CompanyFields
        value={value}
        onChange={(v) => {
          seen.push(v);
          setValue(v);
        }}
      />
    );
  }
  const field = (placeholder: string) => screen.getByPlaceholderText(placeholder) as HTMLInputElement;

  it.each([
    ["+244 923 000 000", "923000000", false],
    ["00244923000000", "923000000", false],
    ["9230", "9230", true],
    ["923-000-000-99", "923000000", false],
  ])("phone %j is stored as %j, error shown=%s", (typed, stored, error) => {
    const seen: CompanyInfo[] = [];
    renderWithKit(<Harness seen={seen} />);
    fireEvent.change(field("9XX XXX XXX"), { target: { value: typed } });
    expect(seen.at(-1)?.phone).toBe(stored);
    expect(screen.queryByText("9 dígitos a começar por 9.") !== null).toBe(error);
  });

  it("keeps the whole value on every edit", () => {
    const seen: CompanyInfo[] = [];
    renderWithKit(<Harness seen={seen} initial={{ ...EMPTY_COMPANY, name: "Kianda", bankName: "BAI" }} />);
    fireEvent.change(field("Rua, bairro, município, província"), { target: { value: "Talatona" } });
    expect(seen.at(-1)).toEqual({ ...EMPTY_COMPANY, name: "Kianda", address: "Talatona", bankName: "BAI" });
  });

  it("shows the IBAN length error only after the field is left, and a bad checksum as soon as 25 are typed", () => {
    renderWithKit(<Harness seen={[]} />);
    const iban = field("AO06xxxxxxxxxxxxxxxxxxxxx");
    fireEvent.change(iban, { target: { value: "ao06 0040 0000 1234 5678 9007" } });
    expect(iban.value).toBe("AO0600400000123456789007");
    expect(screen.queryByText(/O IBAN deve ter 25 caracteres/)).toBeNull();
    fireEvent.blur(iban);
    expect(screen.getByText("O IBAN deve ter 25 caracteres: AO06 seguido de 21 dígitos (tem 24).")).toBeTruthy();
    cleanup();
    renderWithKit(<Harness seen={[]} />);
    fireEvent.change(field("AO06xxxxxxxxxxxxxxxxxxxxx"), { target: { value: "AO06004000001234567890000" } });
    expect(screen.getByText("IBAN inválido: confirme os dígitos.")).toBeTruthy();
  });

  it("opens a stored bank name that is not listed as free text", () => {
    renderWithKit(<Harness seen={[]} initial={{ ...EMPTY_COMPANY, bankName: "Banco da Esquina" }} />);
    expect(field("Nome do banco").value).toBe("Banco da Esquina");
  });
});

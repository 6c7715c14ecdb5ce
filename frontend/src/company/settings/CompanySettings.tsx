// "Empresa e AGT": the company's fiscal data, logo, e-invoicing, backups and the import sources,
// one tab each. Every change goes to the service at once and replaces the company record.
import { Badge, Box, Button, Field, Flex, Input, Stack, Tabs, Text } from "@chakra-ui/react";
import { Building2, DatabaseBackup, FileInput, Image, ReceiptText, ShieldCheck } from "lucide-react";
import { useState, type FormEvent } from "react";
import { tenantApi } from "../../core/api/endpoints";
import type { CompanyInfo, Tenant } from "../../core/session";
import { TAXPAYER_TYPES } from "../../domain/taxpayer";
import { useTenant } from "../../shell/stores";
import { Card, PageHeader, toaster } from "../../shell/widgets";
import { CompanyFields } from "../CompanyFields";
import { isCompanyDetailsValid } from "../details";
import { LogoUpload } from "../LogoUpload";
import { BackupTab } from "./BackupTab";
import { FeSettings } from "./FeSettings";
import { ImportTab } from "./ImportTab";
import { messageOf } from "./messages";

const EMPTY_OPTIONAL = { phone: "", email: "", iban: "", bankName: "" };

/** The badge of the e-invoicing tab: no key while the documents go to the tax authority. */
export function needsFeKey(tenant: Pick<Tenant, "fe" | "feMode">): boolean {
  return !tenant.fe?.configured && tenant.feMode !== "interno";
}

function DataTab({ tenant }: { tenant: Tenant }) {
  const setTenant = useTenant((s) => s.set);
  const [value, setValue] = useState<CompanyInfo>(() => ({ ...EMPTY_OPTIONAL, ...tenant.company }) as CompanyInfo);
  const [saving, setSaving] = useState(false);
  const type = TAXPAYER_TYPES[tenant.taxpayerType === "singular" ? "singular" : "colectiva"];
  const valid = isCompanyDetailsValid(value);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!valid || saving) return;
    setSaving(true);
    try {
      const answer = await tenantApi.update(value);
      setTenant(answer.tenant);
      toaster.create({ type: "success", title: "Dados da empresa actualizados", description: "Aplicam-se aos próximos documentos." });
    } catch (error) {
      toaster.create({ type: "error", title: "Não foi possível guardar", description: messageOf(error, "") });
    } finally {
      setSaving(false);
    }
  };

  return (
    <Card p="6">
      <form onSubmit={(e) => void submit(e)}>
        <Stack gap="5">
          <Field.Root>
            <Field.Label>{type.nifLabel}</Field.Label>
            <Input value={tenant.nif} readOnly fontFamily="mono" bg="bg.muted" />
            <Field.HelperText>{type.option}. O NIF não pode ser alterado. Contacte-nos se estiver errado.</Field.HelperText>
          </Field.Root>
          <CompanyFields value={value} onChange={setValue} taxpayerType={tenant.taxpayerType} />
          <Flex justify="flex-end">
            <Button type="submit" colorPalette="brand" disabled={!valid || saving} loading={saving}>
              Guardar alterações
            </Button>
          </Flex>
        </Stack>
      </form>
    </Card>
  );
}

function LogoTab({ tenant }: { tenant: Tenant }) {
  const setTenant = useTenant((s) => s.set);
  const current = () => useTenant.getState().tenant ?? tenant;
  return (
    <Card p="6" maxW="xl">
      <Text mb="4" color="fg.muted">
        Use um ficheiro com fundo transparente ou branco. O logótipo é impresso no topo de todos os documentos novos.
      </Text>
      <LogoUpload
        hasLogo={tenant.hasLogo}
        currentUrl={tenant.logoUrl}
        onUpload={async (file) => {
          const answer = await tenantApi.uploadLogo(file);
          setTenant({ ...current(), hasLogo: true, logoUrl: answer.logoUrl });
          toaster.create({ type: "success", title: "Logótipo actualizado" });
        }}
        onRemove={async () => {
          await tenantApi.removeLogo();
          setTenant({ ...current(), hasLogo: false, logoUrl: null });
          toaster.create({ type: "success", title: "Logótipo removido" });
        }}
      />
    </Card>
  );
}

const TABS = ["dados", "logo", "agt", "backup", "importar"];

/** The tab a link names (`?tab=backup` from the bell's notice), else the company data. */
function startTab(): string {
  const asked = new URLSearchParams(window.location.search).get("tab") ?? "";
  return TABS.includes(asked) ? asked : "dados";
}

export default function CompanySettings() {
  const tenant = useTenant((s) => s.tenant);
  if (!tenant) return null;
  return (
    <Box>
      <PageHeader icon={<Building2 />} title="Empresa e AGT" description="Os dados que aparecem como emitente nas suas facturas e a ligação à AGT." />
      <Tabs.Root defaultValue={startTab()} lazyMount>
        <Box overflowX="auto" mb="4">
          <Tabs.List minW="max-content">
            <Tabs.Trigger value="dados">
              <ReceiptText /> Dados fiscais
            </Tabs.Trigger>
            <Tabs.Trigger value="logo">
              <Image /> Logótipo
            </Tabs.Trigger>
            <Tabs.Trigger value="agt">
              <ShieldCheck /> Facturação electrónica
              {needsFeKey(tenant) && (
                <Badge size="xs" variant="solid" colorPalette="orange" data-testid="fe-badge">
                  !
                </Badge>
              )}
            </Tabs.Trigger>
            <Tabs.Trigger value="backup">
              <DatabaseBackup /> Cópia de segurança
            </Tabs.Trigger>
            <Tabs.Trigger value="importar">
              <FileInput /> Importar dados
            </Tabs.Trigger>
          </Tabs.List>
        </Box>
        <Tabs.Content value="dados">
          <DataTab tenant={tenant} />
        </Tabs.Content>
        <Tabs.Content value="logo">
          <LogoTab tenant={tenant} />
        </Tabs.Content>
        <Tabs.Content value="agt">
          <FeSettings tenant={tenant} />
        </Tabs.Content>
        <Tabs.Content value="backup">
          <BackupTab />
        </Tabs.Content>
        <Tabs.Content value="importar">
          <ImportTab />
        </Tabs.Content>
      </Tabs.Root>
    </Box>
  );
}

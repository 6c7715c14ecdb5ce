// The side navigation's table. Each item's permissions are among those of its route (Categorias is
// listed for catalog only), so an item that is shown always opens.
import type { LucideIcon } from "lucide-react";
import {
  ArrowLeftRight,
  Boxes,
  Building2,
  FilePlus2,
  FileText,
  Landmark,
  LayoutDashboard,
  ListTree,
  Package,
  ScanBarcode,
  ScrollText,
  ShoppingCart,
  Sparkles,
  Store,
  Truck,
  UserCircle,
  Users,
  UsersRound,
  BarChart3,
  Calculator,
} from "lucide-react";
import { hasAnyPerm, type PermissionKey, type UserAccess } from "../../shell/access/rules";

export interface NavEntry {
  to: string;
  label: string;
  hint: string;
  icon: LucideIcon;
  end?: boolean;
  perms?: readonly PermissionKey[];
}

export interface NavGroup {
  title: string;
  items: readonly NavEntry[];
}

/** The assistant's glyph; the assistant's own screens use the same one. */
export const RUXI_ICON: LucideIcon = Sparkles;

export const COMPANY_SECTION_TITLE = "Empresa";

export const NAV_SECTIONS: readonly NavGroup[] = [
  {
    title: "Início",
    items: [
      { to: "/app", label: "Painel", hint: "Resumo do mês", icon: LayoutDashboard, end: true, perms: ["reports"] },
      { to: "/app/ruxi", label: "Ruxi", hint: "Assistente: pergunte ou peça", icon: RUXI_ICON, perms: ["ruxi"] },
    ],
  },
  {
    title: "Vender",
    items: [
      { to: "/app/balcao", label: "Balcão", hint: "Vender com o leitor e imprimir o talão", icon: ScanBarcode, perms: ["sell"] },
      { to: "/app/documentos/novo", label: "Emitir documento", hint: "FR, FT ou pró-forma", icon: FilePlus2, perms: ["sell"] },
      { to: "/app/documentos", label: "Documentos", hint: "Facturas, recibos e notas de crédito", icon: FileText, end: true, perms: ["sell", "reports"] },
      { to: "/app/clientes", label: "Clientes", hint: "Quem compra e quanto deve", icon: Users, perms: ["sell", "catalog", "credit", "reports", "accounting"] },
    ],
  },
  {
    title: "Stock e compras",
    items: [
      { to: "/app/produtos", label: "Produtos e serviços", hint: "Preços, IVA e códigos", icon: Package, perms: ["sell", "catalog", "stock", "purchases"] },
      { to: "/app/categorias", label: "Categorias", hint: "Grupos de produtos", icon: ListTree, perms: ["catalog"] },
      { to: "/app/stock", label: "Stock", hint: "Quanto há em cada armazém", icon: Boxes, perms: ["stock", "reports"] },
      { to: "/app/compras", label: "Compras", hint: "Entradas de mercadoria", icon: ShoppingCart, perms: ["purchases", "stock", "accounting", "reports"] },
      { to: "/app/fornecedores", label: "Fornecedores", hint: "A quem compra", icon: Truck, perms: ["purchases", "stock", "accounting", "reports"] },
    ],
  },
  {
    title: "Gestão",
    items: [
      { to: "/app/relatorios", label: "Relatórios", hint: "Vendas por loja, pessoa e produto", icon: BarChart3, perms: ["reports"] },
      { to: "/app/actividade", label: "Registo de actividade", hint: "O que cada pessoa fez e as caixas", icon: ScrollText, perms: ["activity"] },
      { to: "/app/contabilidade", label: "Contabilidade", hint: "Despesas, IVA e resultado", icon: Calculator, perms: ["accounting"] },
      { to: "/app/agt", label: "Portal da AGT", hint: "Atalhos e facturas na AGT", icon: Landmark, perms: ["company"] },
    ],
  },
  {
    title: "Loja e equipa",
    items: [
      { to: "/app/lojas", label: "Lojas e postos", hint: "Onde vende e com que aparelhos", icon: Store, perms: ["team"] },
      { to: "/app/funcionarios", label: "Funcionários", hint: "Acessos, PIN e permissões", icon: UsersRound, perms: ["team"] },
    ],
  },
  {
    title: COMPANY_SECTION_TITLE,
    items: [{ to: "/app/empresa", label: "Empresa e AGT", hint: "Dados fiscais, logótipo, chave", icon: Building2, perms: ["company"] }],
  },
  {
    title: "Conta",
    items: [{ to: "/app/conta", label: "A minha conta", hint: "Perfil, empresa e segurança", icon: UserCircle }],
  },
];

export const SYNC_NAV_ENTRY: NavEntry = {
  to: "/app/sincronizacao",
  label: "Sincronização",
  hint: "O que falta enviar",
  icon: ArrowLeftRight,
};

/** The application area's navigation: the table with the synchronisation item closing its first section. */
export function appNavSections(): NavGroup[] {
  return NAV_SECTIONS.map((group, index) => (index === 0 ? { ...group, items: [...group.items, SYNC_NAV_ENTRY] } : group));
}

/** Items the access may open; sections left empty are dropped. */
export function filterNav(sections: readonly NavGroup[], access: UserAccess | null | undefined): NavGroup[] {
  return sections
    .map((group) => ({ ...group, items: group.items.filter((item) => hasAnyPerm(access, item.perms)) }))
    .filter((group) => group.items.length > 0);
}

export function isNavEntryActive(item: Pick<NavEntry, "to" | "end">, path: string): boolean {
  if (item.end) return path === item.to;
  return path === item.to || path.startsWith(item.to + "/");
}

/** What a folded section still shows: its active item with the longest path, if any. */
export function foldedVisibleItem(items: readonly NavEntry[], path: string): NavEntry | null {
  let best: NavEntry | null = null;
  for (const item of items) {
    if (isNavEntryActive(item, path) && (!best || item.to.length > best.to.length)) best = item;
  }
  return best;
}


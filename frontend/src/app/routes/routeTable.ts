// The page's routes as data: which screen each address shows and which permissions open it. Every
// screen is its own module, fetched when its route is first shown.
import { lazy, type ComponentType, type LazyExoticComponent } from "react";
import { matchPath } from "react-router";
import type { PermissionKey } from "../../shell/access/rules";

type Loader = () => Promise<{ default: ComponentType }>;

export interface ScreenEntry {
  load: Loader;
  screen: LazyExoticComponent<ComponentType>;
}

function screen(load: Loader): ScreenEntry {
  return { load, screen: lazy(load) };
}

const CATALOGUE_SCREENS = {
  categories: screen(() => import("../../catalogue/categories/CategoriesScreen")),
  products: screen(() => import("../../catalogue/products/ProductsScreen")),
  customers: screen(() => import("../../catalogue/customers/CustomersScreen")),
  stock: screen(() => import("../../catalogue/stock/StockScreen")),
  suppliers: screen(() => import("../../catalogue/suppliers/SuppliersScreen")),
  purchases: screen(() => import("../../catalogue/purchases/PurchasesScreen")),
} as const;

const RECEIPT_SCREEN = screen(() => import("../../sales/previews/Receipt"));
const COUNTER_SCREEN = screen(() => import("../../sales/counter/Balcao"));
const SYNC_SCREEN = screen(() => import("../sync/SyncPage"));

const DOCUMENTS_SCREEN = screen(() => import("../../sales/list/Documents"));
const DASHBOARD_SCREEN = screen(() => import("../../reports/dashboard/Dashboard"));
const REPORTS_SCREEN = screen(() => import("../../reports/sales/ReportsScreen"));
const ACTIVITY_SCREEN = screen(() => import("../../reports/activity/ActivityScreen"));
const DOCUMENT_DETAIL_SCREEN = screen(() => import("../../sales/detail/DocumentDetail"));

const ACCOUNTING_SCREEN = screen(() => import("../../reports/accounting/AccountingScreen"));
const EXPENSES_SCREEN = screen(() => import("../../reports/expenses/ExpensesScreen"));
const RUXI_SCREEN = screen(() => import("../../reports/ruxi/Ruxi"));

const NEW_DOCUMENT_SCREEN = screen(() => import("../../sales/editor/NewDocument"));

const COMPANY_SCREENS = {
  company: screen(() => import("../../company/settings/CompanySettings")),
  portal: screen(() => import("../../company/settings/AgtPortal")),
  stores: screen(() => import("../../company/stores/Stores")),
  staff: screen(() => import("../../company/staff/Staff")),
} as const;

export const PUBLIC_SCREENS = {
  signIn: screen(() => import("../../auth/SignIn")),
  recoverPassword: screen(() => import("../../auth/RecoverPassword")),
  authAction: screen(() => import("../../auth/AuthAction")),
  station: screen(() => import("../../auth/station/StationSignIn")),
  onboarding: screen(() => import("../../auth/onboarding/Onboarding")),
} as const;

export interface AppPage {
  path: string;
  perms: readonly PermissionKey[];
  page: ScreenEntry;
}

/** Pages under the layout and the company guard. */
export const APP_PAGES: readonly AppPage[] = [
  { path: "/app", perms: ["reports"], page: DASHBOARD_SCREEN },
  { path: "/app/relatorios", perms: ["reports"], page: REPORTS_SCREEN },
  { path: "/app/actividade", perms: ["activity"], page: ACTIVITY_SCREEN },
  { path: "/app/documentos", perms: ["sell", "reports"], page: DOCUMENTS_SCREEN },
  { path: "/app/documentos/:number", perms: ["sell", "reports"], page: DOCUMENT_DETAIL_SCREEN },
  { path: "/app/documentos/:number/talao", perms: ["sell", "reports"], page: RECEIPT_SCREEN },
  { path: "/app/documentos/novo", perms: ["sell"], page: NEW_DOCUMENT_SCREEN },
  { path: "/app/balcao", perms: ["sell"], page: COUNTER_SCREEN },
  { path: "/app/contabilidade", perms: ["accounting"], page: ACCOUNTING_SCREEN },
  { path: "/app/contabilidade/despesas", perms: ["accounting"], page: EXPENSES_SCREEN },
  { path: "/app/clientes", perms: ["sell", "catalog", "credit", "reports", "accounting"], page: CATALOGUE_SCREENS.customers },
  { path: "/app/produtos", perms: ["sell", "catalog", "stock", "purchases"], page: CATALOGUE_SCREENS.products },
  { path: "/app/categorias", perms: ["sell", "catalog", "stock", "purchases"], page: CATALOGUE_SCREENS.categories },
  { path: "/app/empresa", perms: ["company"], page: COMPANY_SCREENS.company },
  { path: "/app/agt", perms: ["company"], page: COMPANY_SCREENS.portal },
  { path: "/app/ruxi", perms: ["ruxi"], page: RUXI_SCREEN },
  { path: "/app/stock", perms: ["stock", "reports"], page: CATALOGUE_SCREENS.stock },
  { path: "/app/compras", perms: ["purchases", "stock", "accounting", "reports"], page: CATALOGUE_SCREENS.purchases },
  { path: "/app/fornecedores", perms: ["purchases", "stock", "accounting", "reports"], page: CATALOGUE_SCREENS.suppliers },
  { path: "/app/lojas", perms: ["team"], page: COMPANY_SCREENS.stores },
  { path: "/app/funcionarios", perms: ["team"], page: COMPANY_SCREENS.staff },
  { path: "/app/sincronizacao", perms: [], page: SYNC_SCREEN },
];

/** Under the layout but outside the company guard, so a suspended or unloadable company can still reach it. */
export const ACCOUNT_PAGE: AppPage = { path: "/app/conta", perms: [], page: screen(() => import("../../auth/account/Account")) };

const PUBLIC_PATHS: Record<string, ScreenEntry> = {
  "/": PUBLIC_SCREENS.signIn,
  // the desktop host opens the page at its file name
  "/index.html": PUBLIC_SCREENS.signIn,
  "/entrar": PUBLIC_SCREENS.signIn,
  "/recuperar-senha": PUBLIC_SCREENS.recoverPassword,
  "/posto": PUBLIC_SCREENS.station,
  "/app/comecar": PUBLIC_SCREENS.onboarding,
};

/** Fetches the screen of the address the page opens on; resolves once it is in. Never rejects: the
 * lazy screen reports a failure when it renders. */
export function preloadScreenFor(pathname: string): Promise<void> {
  const entry =
    PUBLIC_PATHS[pathname] ??
    (pathname.startsWith("/auth/") ? PUBLIC_SCREENS.authAction : undefined) ??
    [...APP_PAGES, ACCOUNT_PAGE].find((p) => matchPath(p.path, pathname))?.page;
  return entry ? entry.load().then(() => undefined, () => undefined) : Promise.resolve();
}

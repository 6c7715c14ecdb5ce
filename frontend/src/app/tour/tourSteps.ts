// The guided tour's steps, who sees which, and where its card goes around the highlighted element.
// Pure: no DOM, no React.
import type { PermissionKey, UserAccess } from "../../core/session";
import { hasAnyPerm } from "../../shell/access/rules";

export interface TourStep {
  id: string;
  /** The `data-tour` value to highlight; absent: nothing is highlighted. */
  target?: string;
  /** The target is an item of the side navigation. */
  nav: boolean;
  /** Any-of; absent: shown to everyone. */
  perms?: readonly PermissionKey[];
  title: string;
  body: string;
}

export const TOUR_STEPS: readonly TourStep[] = Object.freeze([
  {
    id: "welcome",
    target: "page-header",
    nav: false,
    title: "Bem-vindo ao Zuvarento",
    body: "Esta visita rápida (menos de 1 minuto) mostra onde está cada coisa. Avance com Seguinte e saia quando quiser.",
  },
  {
    id: "dashboard",
    target: "/app",
    nav: true,
    perms: ["reports"],
    title: "Painel",
    body: "O resumo do mês: quanto facturou, o IVA, os documentos emitidos e os que esperam pela AGT.",
  },
  {
    id: "balcao",
    target: "/app/balcao",
    nav: true,
    perms: ["sell"],
    title: "Balcão",
    body: "Para vender depressa: lê o código de barras, recebe com troco e imprime o talão. Abra a caixa antes de começar.",
  },
  {
    id: "issue",
    target: "/app/documentos/novo",
    nav: true,
    perms: ["sell"],
    title: "Emitir documento",
    body: "Factura-Recibo, Factura ou pró-forma, com o cliente e os produtos do catálogo.",
  },
  {
    id: "documents",
    target: "/app/documentos",
    nav: true,
    perms: ["sell", "reports"],
    title: "Documentos",
    body: "Tudo o que emitiu: o PDF, o estado na AGT, converter em recibo e anular ou rectificar.",
  },
  {
    id: "customers",
    target: "/app/clientes",
    nav: true,
    perms: ["sell", "catalog", "credit", "reports", "accounting"],
    title: "Clientes",
    body: "Quem lhe compra, com NIF e contactos, e quanto cada um deve.",
  },
  {
    id: "products",
    target: "/app/produtos",
    nav: true,
    perms: ["sell", "catalog", "stock", "purchases"],
    title: "Produtos e serviços",
    body: "O catálogo com preço sem IVA, IVA, código de barras e stock. Importe muitos de uma vez com um CSV.",
  },
  {
    id: "categories",
    target: "/app/categorias",
    nav: true,
    perms: ["catalog"],
    title: "Categorias",
    body: "Agrupe os produtos (Bebidas, Alimentação, Perfumaria…). Há categorias sugeridas para adicionar com um clique.",
  },
  {
    id: "stock",
    target: "/app/stock",
    nav: true,
    perms: ["stock", "reports"],
    title: "Stock e compras",
    body: "Quanto há em cada armazém, acertos, transferências e inventários. Em Compras regista o que entra dos fornecedores.",
  },
  {
    id: "reports",
    target: "/app/relatorios",
    nav: true,
    perms: ["reports"],
    title: "Relatórios",
    body: "Vendas, custo e lucro do período, vendas por mês, os produtos que mais e menos saem e o relatório de cada artigo.",
  },
  {
    id: "activity",
    target: "/app/actividade",
    nav: true,
    perms: ["activity"],
    title: "Registo de actividade",
    body: "O que cada pessoa fez, onde e quando, e todas as caixas com o que foi aberto, contado e esperado.",
  },
  {
    id: "company",
    target: "/app/empresa",
    nav: true,
    perms: ["company"],
    title: "Empresa e AGT",
    body: "Os dados fiscais, o logótipo e a chave da AGT. Aqui também escolhe emitir com a AGT ou só emitir facturas, sem AGT.",
  },
  {
    id: "network",
    target: "header-network",
    nav: false,
    title: "Ligação",
    body: "Mostra se está ligado à internet. Sem rede, o Balcão vende se a opção estiver ligada em Stock → Definições, e as vendas saem quando a ligação voltar.",
  },
  {
    id: "notifications",
    target: "header-notifications",
    nav: false,
    title: "Notificações",
    body:
      "O sino avisa do que precisa da sua atenção: stock baixo, documentos recusados pela AGT e caixas fechadas automaticamente. " +
      "Clique num aviso para ir à página onde se resolve.",
  },
  {
    id: "ruxi",
    target: "header-ruxi",
    nav: false,
    perms: ["ruxi"],
    title: "Ruxi, o assistente",
    body:
      "Pergunte o que quiser sobre o Zuvarento, a AGT ou o IVA. " +
      "O Ruxi também prepara documentos e clientes para si, e só ficam feitos depois de os confirmar.",
  },
  {
    id: "tour",
    target: "header-tour",
    nav: false,
    title: "Visita guiada",
    body: "Pode ver esta visita outra vez quando quiser, neste botão.",
  },
]);

export const NAV_TARGET_MISSING_TEXT = " Encontra-o no menu ☰, em cima à esquerda.";

/** The steps this access may see, in table order. */
export function visibleSteps(access: UserAccess | null | undefined): TourStep[] {
  return TOUR_STEPS.filter((s) => hasAnyPerm(access, s.perms));
}

export const TOUR_DONE_PREFIX = "zuvarento.tour.";

export function tourDoneKey(uid: string): string {
  return TOUR_DONE_PREFIX + uid;
}

export interface Box {
  top: number;
  left: number;
  width: number;
  height: number;
}

export interface WindowSize {
  width: number;
  height: number;
}

export const SPOTLIGHT_PAD = 6;
export const CARD_MAX_WIDTH = 340;
export const CARD_GAP = 14;
export const CARD_MARGIN = 12;
/** The card's height before its content has been measured. */
export const CARD_FIRST_HEIGHT = 180;

/** The target's rectangle grown on every side, rounded to whole pixels. */
export function spotlightOf(target: Box): Box {
  return {
    top: Math.round(target.top - SPOTLIGHT_PAD),
    left: Math.round(target.left - SPOTLIGHT_PAD),
    width: Math.round(target.width + 2 * SPOTLIGHT_PAD),
    height: Math.round(target.height + 2 * SPOTLIGHT_PAD),
  };
}

export function cardWidth(win: WindowSize): number {
  return Math.min(CARD_MAX_WIDTH, win.width - 2 * CARD_MARGIN);
}

/** Where the card of height `h` goes beside the spotlight `spot` (null: no target). */
export function placeCard(spot: Box | null, win: WindowSize, h: number): { top: number; left: number; width: number } {
  const w = cardWidth(win);
  const clampX = (x: number) => Math.max(CARD_MARGIN, Math.min(x, win.width - w - CARD_MARGIN));
  const clampY = (y: number) => Math.max(CARD_MARGIN, Math.min(y, win.height - h - CARD_MARGIN));
  if (!spot) return { top: Math.max(CARD_MARGIN, (win.height - h) / 2), left: (win.width - w) / 2, width: w };
  const right = spot.left + spot.width;
  const bottom = spot.top + spot.height;
  const third = win.width / 3;
  if (spot.left < third && spot.width < third && right + CARD_GAP + w <= win.width - CARD_MARGIN) {
    return { top: clampY(spot.top), left: right + CARD_GAP, width: w };
  }
  if (bottom + CARD_GAP + h <= win.height - CARD_MARGIN) return { top: bottom + CARD_GAP, left: clampX(spot.left), width: w };
  const above = spot.top - CARD_GAP - h;
  if (above >= CARD_MARGIN) return { top: above, left: clampX(right - w), width: w };
  return { top: clampY(spot.top), left: clampX(spot.left - w - CARD_GAP), width: w };
}

// Records of who is signed in on this computer, for which company, and whether it is a station.

export interface SessionTokens {
  idToken: string;
  refreshToken: string;
  displayName?: string;
  photoUrl?: string;
}

export type PermissionKey =
  | "sell"
  | "discount"
  | "refund"
  | "seeCost"
  | "reports"
  | "stock"
  | "purchases"
  | "credit"
  | "cash"
  | "catalog"
  | "accounting"
  | "ruxi"
  | "team"
  | "activity"
  | "company";

export interface UserAccess {
  owner: boolean;
  role: string;
  roleLabel: string;
  perms: PermissionKey[];
  storeIds: string[] | null;
  discountLimit: number;
  memberId: string | null;
  name: string;
}

export interface UserProfile {
  uid: string;
  tenantId: string;
  name: string;
  email: string;
  phone: string;
  avatarUrl: string;
  kind: string;
  tourDoneAt: string | null;
  access?: UserAccess;
}

export interface CompanyInfo {
  name: string;
  address: string;
  phone: string;
  email: string;
  iban: string;
  bankName: string;
}

export const EMPTY_COMPANY: Readonly<CompanyInfo> = Object.freeze({
  name: "",
  address: "",
  phone: "",
  email: "",
  iban: "",
  bankName: "",
});

export interface Tenant {
  id: string;
  nif: string;
  taxpayerType: "colectiva" | "singular" | string;
  company: CompanyInfo;
  hasLogo: boolean;
  logoUrl: string | null;
  fe: { configured: boolean; updatedAt: string | null };
  feMode: "agt" | "interno" | string;
  active: boolean;
}

export interface StationDevice {
  tenantId: string;
  postoId: string;
  storeId: string;
  secret: string;
  storeName: string;
  postoName: string;
}

export interface StationRegistration {
  tenantId: string;
  secret: string;
  posto: { id: string; storeId: string; name: string };
}

export interface StationRoster {
  company: { name: string };
  store: { name: string; idleMinutes: number };
  posto: { name: string };
  staff: { id: string; name: string; roleLabel: string }[];
}

export interface ScaleSettings {
  mode: "off" | "weight" | "price";
  prefixes: string;
}

export interface Store {
  id: string;
  name: string;
  active: boolean;
  main: boolean;
  warehouseId?: string;
  scale?: ScaleSettings;
  address?: string;
  phone?: string;
  idleMinutes?: number;
}

export interface Station {
  id: string;
  name: string;
  storeId: string;
  active: boolean;
  registered: boolean;
  lastSeenAt?: string;
}

/** Permission key to granted (true) or withheld (false), only where the member differs from the role. */
export type PermissionOverrides = Partial<Record<string, boolean>>;

export interface TeamMember {
  id: string;
  name: string;
  username: string;
  role: string;
  roleLabel: string;
  storeIds: string[];
  perms: PermissionOverrides;
  effectivePerms: string[];
  discountLimit: number | null;
  phone?: string;
  active: boolean;
  hasPassword: boolean;
  lockedUntil?: string;
  lastLoginAt?: string | null;
}

export interface Role {
  id: string;
  label: string;
  perms: string[];
  discount: number;
}

export interface PermissionOption {
  id: string;
  label: string;
}

export interface TeamOverview {
  stores?: Store[];
  postos?: Station[];
  members?: TeamMember[];
  roles?: Role[];
  perms?: PermissionOption[];
}

export interface Backup {
  id: string;
  kind: string;
  by?: string;
  createdAt?: string;
  counts?: Partial<Record<string, number>>;
  size: number;
  url: string;
  fileName: string;
}

/** The company's latest weekly copy that failed, until a copy succeeds. */
export interface BackupFailure {
  kind: string;
  code: string;
  error: string;
  at: string;
  attempts: number;
  /** When the service tries again (the next night). */
  nextTry: string;
}

export interface BackupList {
  backups: Backup[];
  failure?: BackupFailure | null;
}

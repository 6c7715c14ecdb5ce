export * from "./details";
export { CompanyFields, PHONE_ERROR_TEXT } from "./CompanyFields";
export { LogoUpload, LOGO_TYPES, LOGO_MAX_BYTES } from "./LogoUpload";
export { FeKeyForm } from "./FeKeyForm";
export { AgtKeyGuide } from "./AgtKeyGuide";

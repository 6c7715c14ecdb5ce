// The service's answers to the lookup of a document by its key, as recorded from the real service
// (tests/fixtures/invoice-by-key.json; the service's own test checks it still answers in their shape).
import recorded from "../../../tests/fixtures/invoice-by-key.json";
import { json } from "../core/api/testing";

/** The number of the invoice-receipt and of the credit note the recording holds. */
export const RECORDED_FR = recorded.invoiceReceipt.body.local.invoiceNumber;
export const RECORDED_NC = recorded.creditNote.body.local.invoiceNumber;

/** The lookup's answer for the recorded invoice-receipt or credit note. */
export const foundByKey = (which: "invoiceReceipt" | "creditNote") => json(recorded[which].status, recorded[which].body);

/** The lookup's answer for a key nothing was issued under. */
export const noneByKey = () => json(recorded.none.status, recorded.none.body);

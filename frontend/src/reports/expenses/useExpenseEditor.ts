// The expense editor's state: the form, the receipt chosen or removed, and the save that sends the
// expense and then its receipt. The expense saved once stays the editor's, so a retry updates it.
import { useEffect, useMemo, useState, type ChangeEvent } from "react";
import { expensesApi } from "../../core/api/endpoints";
import { isOnline } from "../../core/network";
import { NEEDS_INTERNET } from "../../shell/widgets/hooks";
import { toaster } from "../../shell/widgets/toaster";
import { expenseBody, expenseForm, expenseProblem, receiptProblem, splitGrossVat, todayLuanda, type Expense, type ExpenseForm } from "./expenses";
import { formRequest } from "../../core/api/contract";

export const EXPENSE_SAVE_FAILED = "Não foi possível guardar a despesa.";

/** What the save does with the receipt: keep the stored one (or none), send a chosen file, remove the stored one. */
export type ReceiptChoice = { kind: "kept" } | { kind: "chosen"; file: File } | { kind: "removed" };

const KEPT: ReceiptChoice = { kind: "kept" };

const messageOf = (e: unknown) => (e instanceof Error ? e.message : typeof e === "string" ? e : "");

export function useExpenseEditor(expense: Expense | null, onSaved: () => void) {
  const [saved, setSaved] = useState<Expense | null>(expense);
  const [form, setForm] = useState<ExpenseForm>(() => expenseForm(expense, todayLuanda()));
  const [receipt, setReceipt] = useState<ReceiptChoice>(KEPT);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const file = receipt.kind === "chosen" ? receipt.file : null;
  const preview = useMemo(() => (file && file.type.startsWith("image/") ? URL.createObjectURL(file) : null), [file]);
  useEffect(() => () => {
    if (preview) URL.revokeObjectURL(preview);
  }, [preview]);

  const set = <K extends keyof ExpenseForm>(key: K, value: ExpenseForm[K]) => setForm((f) => ({ ...f, [key]: value }));
  const stored = receipt.kind === "removed" ? null : (saved?.attachment ?? null);
  const split = form.total ? splitGrossVat(form.total, form.iva) : null;

  const choose = (e: ChangeEvent<HTMLInputElement>) => {
    const chosen = e.target.files?.[0];
    // Reset, so choosing the same file again still reports a change.
    e.target.value = "";
    if (!chosen) return;
    const problem = receiptProblem(chosen);
    if (problem) {
      setError(problem);
      return;
    }
    setError(null);
    setReceipt({ kind: "chosen", file: chosen });
  };

  const remove = () => setReceipt((r) => (saved?.attachment ? { kind: "removed" } : r.kind === "chosen" ? KEPT : r));

  const save = async () => {
    if (busy) return;
    const problem = expenseProblem(form, todayLuanda());
    if (problem) {
      setError(problem);
      return;
    }
    setError(null);
    setBusy(true);
    try {
      const body = expenseBody(form);
      let current = (saved ? await expensesApi.update(saved.id, formRequest<"/expenses/{id}", "put">(body), saved.updatedAt ?? null) : await expensesApi.create(formRequest<"/expenses", "post">(body))).item as unknown as Expense;
      setSaved(current);
      if (receipt.kind !== "kept" && !isOnline()) {
        toaster.create({ type: "warning", title: NEEDS_INTERNET, description: "A despesa ficou registada. O recibo precisa de internet." });
      } else if (receipt.kind === "removed" && current.attachment) {
        current = ((await expensesApi.removeAttachment(current.id)) as { item: Expense }).item ?? current;
        setSaved(current);
        setReceipt(KEPT);
      } else if (receipt.kind === "chosen") {
        current = ((await expensesApi.uploadAttachment(current.id, receipt.file)) as { item: Expense }).item ?? current;
        setSaved(current);
        setReceipt(KEPT);
      }
      toaster.create({ type: "success", title: expense ? "Despesa actualizada" : "Despesa registada" });
      onSaved();
    } catch (e) {
      setError(messageOf(e) || EXPENSE_SAVE_FAILED);
    } finally {
      setBusy(false);
    }
  };

  return { saved, form, set, split, receipt, file, stored, preview, busy, error, choose, remove, save };
}

export type ExpenseEditorState = ReturnType<typeof useExpenseEditor>;

// The service's requests and answers as its contract (cloud/openapi.json) describes them, read
// from the types generated into serviceContract.ts (`npm run contract`).
import type { components, paths } from "./serviceContract";

export type { components, paths } from "./serviceContract";
export type Schemas = components["schemas"];

/** A path of the contract, relative to /api, with its {placeholders}. */
export type ServicePath = keyof paths;
export type ServiceMethod = "get" | "post" | "put" | "patch" | "delete";
/** The methods a path has in the contract. */
export type MethodOf<P extends ServicePath> = {
  [M in ServiceMethod]: paths[P][M] extends { responses: unknown } ? M : never;
}[ServiceMethod];

type Operation<P extends ServicePath, M extends MethodOf<P>> = paths[P][M] extends infer O ? (O extends { responses: unknown } ? O : never) : never;

/** The statuses a route answers with in the contract (200, 201, 404, "5XX"...). */
export type StatusOf<P extends ServicePath, M extends MethodOf<P>> = keyof Operation<P, M>["responses"];

/** The JSON body of an answer of a route with that status. */
export type AnswerOf<P extends ServicePath, M extends MethodOf<P>, S extends StatusOf<P, M> = StatusOf<P, M> & 200> =
  Operation<P, M>["responses"][S] extends { content: { "application/json": infer T } } ? T : never;

/** The JSON body a route takes. */
export type RequestOf<P extends ServicePath, M extends MethodOf<P>> =
  Operation<P, M> extends { requestBody?: { content: { "application/json": infer T } } } ? T : never;

/** The body of every refusal of the service. */
export type ServiceRefusal = Schemas["Error"];

/**
 * A form's record (fields chosen by the screen's field list) sent as the request of a route: the
 * contract types what the service reads, the service checks every member it gets.
 */
export function formRequest<P extends ServicePath, M extends MethodOf<P>>(body: Record<string, unknown>): RequestOf<P, M> {
  return body as RequestOf<P, M>;
}

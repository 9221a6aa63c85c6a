// Calls that the reference's types must refuse, as the service or fetch would: tsc fails when
// a line below compiles, through the directive above it.
import createClient from "openapi-fetch";
import type { paths } from "korvane-reference";

const client = createClient<paths>({ baseUrl: "http://localhost:8085" });

export async function refused(): Promise<void> {
  // GET carries no body.
  // @ts-expect-error
  await client.GET("/postCancelarAgendamento", { body: { contato: "4101", data: "2026-12-15", hora: "09:00" } });
  // Members the service refuses the request without.
  // @ts-expect-error
  await client.POST("/getHorariosOficina", { body: {} });
  // @ts-expect-error
  await client.POST("/postLinkPagGerar", { body: { numOS: 1, tipoServico: "E", condicao: 1 } });
  // @ts-expect-error
  await client.POST("/postCancelarAgendamento", { body: { contato: 4101, data: 20261215 } });
}

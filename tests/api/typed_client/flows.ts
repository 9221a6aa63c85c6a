// Three flows a partner writes from the reference alone, with the types generated from it and
// openapi-fetch: a customer and their vehicles; free times, a booking, its confirmation and its
// cancellation; a relay and /v2. Each reply is narrowed by the member only its alternative has,
// never cast; a reply of no documented shape throws. run.mjs runs them against a service.
import createClient from "openapi-fetch";
import type { paths } from "korvane-reference";

let client = createClient<paths>({ baseUrl: "http://localhost:8085" });

export function useService(baseUrl: string): void {
  client = createClient<paths>({ baseUrl });
}

type Refusal = { Status: { Codigo: 203 | 204 | 205 | 298; Descricao: string } };
function refused(reply: Refusal): never {
  throw new Error(`status ${reply.Status.Codigo}: ${reply.Status.Descricao}`);
}

export async function token(user: string, password: string, secret: string): Promise<string> {
  const { data } = await client.POST("/auth", {
    headers: { Authorization: `Basic ${btoa(`${user}:${password}`)}`, Secret: secret },
  });
  if (!data) throw new Error("no reply");
  if ("Status" in data) refused(data);
  return data.token;
}

// A customer and their vehicles.
export async function customerAndVehicles(tokenText: string, cpf: string): Promise<string[]> {
  const headers = { Token: tokenText };
  const { data: customer } = await client.GET("/getCliente", { params: { query: { cpf } }, headers });
  if (!customer) throw new Error("no reply");
  if ("Status" in customer) refused(customer);
  if ("exception" in customer) throw new Error(customer.exception);
  if (!("cliente" in customer)) {
    const none: "vazio" = customer.resposta;
    return [none];
  }
  const code: number = customer.cliente.codigo;
  const name: string = customer.cliente.nome;
  const email: string = customer.cliente["e-mail"];

  const { data: owned } = await client.GET("/getVeiculosCliente", { params: { query: { cpf } }, headers });
  if (!owned) throw new Error("no reply");
  if ("Status" in owned) refused(owned);
  if ("exception" in owned) throw new Error(owned.exception);
  if (!("veiculos" in owned)) return [`${code} ${name} ${email}: ${owned.resposta}`];
  const plates = owned.veiculos.map((v) => `${v.placa} ${v.modelo} ${v.anomod}`);

  // The e-mail written back under the member name getCliente's reply uses.
  const { data: update } = await client.POST("/postAtualizaDadosCliente", {
    body: { cliente: { codigo: code, documento: customer.cliente.documento, "e-mail": email } },
    headers,
  });
  if (update && "alteradoCliente" in update) plates.push(`updated ${update.alteradoCliente}`);
  return plates;
}

// dd/mm/yy of a free day, or dd/mm/yyyy of a booked one, as the year-first date a booking and
// a cancellation want.
function yearFirst(day: string): string {
  const [dd, mm, yy] = day.split("/");
  return `${yy.length === 2 ? `20${yy}` : yy}-${mm}-${dd}`;
}

// Free times, a booking, its confirmation, its cancellation.
export async function booking(tokenText: string, cpf: string, plate: string, from: string): Promise<number> {
  const headers = { Token: tokenText };
  const { data: free } = await client.POST("/getHorariosLivresOficina", {
    body: { data: from, dias: "6", consultorId: "10", tempo: "00:40" },
    headers,
  });
  if (!free) throw new Error("no reply");
  if ("Status" in free) refused(free);
  if ("exception" in free) throw new Error(free.exception);
  // A message, or nothing at all (a kind of search the action does not know).
  if (!("horariosLivres" in free)) throw new Error("resposta" in free ? free.resposta : "nothing found");
  let day = "";
  let time = "";
  for (const item of free.horariosLivres) {
    // A consultant the search cannot use comes as the one text.
    if (typeof item === "string") throw new Error(item);
    if ("diasemana" in item && item.horarios.length > 0) {
      day = item.dia;
      time = item.horarios[0];
      break;
    }
  }

  const { data: booked } = await client.POST("/postAgendamentoOficina", {
    body: {
      consultorId: "10",
      validaHorario: "true",
      data: yearFirst(day),
      hora: time,
      cliente: { documento: cpf },
      veiculo: { placa: plate },
      solicitacoes: [{ tipo: "solicitacao", codigo: "MEC", descricao: "Barulho na suspensao" }],
    },
    headers,
  });
  if (!booked) throw new Error("no reply");
  if ("Status" in booked) refused(booked);
  if ("exception" in booked) throw new Error(booked.exception);
  if (!("agendamento" in booked)) throw new Error(booked.resposta);
  const appointment: number = booked.agendamento;
  const consultant: string = booked.consultor;

  const { data: confirmed } = await client.POST("/postConfirmaAgendamento", {
    body: { agendamento: String(appointment) },
    headers,
  });
  if (!confirmed || !("confirmacaoAgendamento" in confirmed) || confirmed.confirmacaoAgendamento !== 1)
    throw new Error(`${consultant}: not confirmed`);

  // The booked list names the appointment's moment; a cancellation wants it split, year first.
  const { data: list } = await client.POST("/getHorariosOficina", { body: { data: yearFirst(day), dias: "1" }, headers });
  if (!list || !("horariosAgendados" in list)) throw new Error("no list");
  const entry = list.horariosAgendados.find((a) => a.contato === appointment);
  if (!entry) throw new Error("not listed");
  const [date, hour] = entry.datahora.split(" ");
  const { data: cancelled } = await client.POST("/postCancelarAgendamento", {
    body: { contato: String(entry.contato), data: yearFirst(date), hora: hour },
    headers,
  });
  if (!cancelled) throw new Error("no reply");
  if ("Status" in cancelled) refused(cancelled);
  if ("exception" in cancelled) throw new Error(cancelled.exception);
  if (!("status" in cancelled) || cancelled.status !== 1) throw new Error(cancelled.resposta);
  return appointment;
}

// A relay, then any function of the DMS REST API through /v2.
export async function relays(tokenText: string): Promise<string> {
  const headers = { Token: tokenText };
  const { data: contact } = await client.POST("/postNovoContato", {
    body: { empresaRevenda: "1.1", cliente: "1001", descricaoContato: "Contato pelo canal" },
    headers,
  });
  if (!contact) throw new Error("no reply");
  if ("Status" in contact) refused(contact);
  const relayed: string = contact.resposta;

  const v2 = await client.GET("/v2", {
    params: { query: { function: "Geral/Cadastros/Usuarios", method: "GET" } },
    headers,
  });
  // 500: the relay's own error; another error status: the API's text.
  if (v2.error !== undefined)
    return typeof v2.error === "string" ? v2.error : `${relayed} ${v2.error.MensagemDeErro}`;
  if (v2.data === "") return `${relayed}: unknown method`;
  return `${relayed} ${JSON.stringify(v2.data)}`;
}

// Runs the compiled flows of flows.ts against the service at BASE_URL, with the credentials of
// KORVANE_AUTH_USER, KORVANE_AUTH_PASSWORD and KORVANE_CLIENT_SECRET, on the demo's data: the
// customer 12345678909 with the vehicle RTA1B23, free times from FROM (yyyy-mm-dd).
//   node run.mjs BASE_URL FROM
import { useService, token, customerAndVehicles, booking, relays } from './flows.js';

const [baseUrl, from] = process.argv.slice(2);
const env = process.env;
useService(baseUrl);
const tokenText = await token(env.KORVANE_AUTH_USER, env.KORVANE_AUTH_PASSWORD, env.KORVANE_CLIENT_SECRET);

const plates = await customerAndVehicles(tokenText, '12345678909');
console.log(`customer: ${plates.join('; ')}`);
if (!plates.some((p) => p.startsWith('RTA1B23 ')) || !plates.includes('updated 1001'))
  throw new Error('the customer flow did not find the vehicle or write the customer back');

const appointment = await booking(tokenText, '12345678909', 'RTA1B23', from);
console.log(`booking: ${appointment} booked, confirmed and cancelled`);

const relayed = await relays(tokenText);
console.log(`relays: ${relayed}`);
if (!relayed.includes('/Geral/Cadastros/Usuarios')) throw new Error('/v2 did not reach the function it names');

// Test-only extension: drives the browser host over native messaging as the web client
// does (init, the service's description, loading the add-in, creating its object, calling
// the driver's methods) and posts every message it sent and received to the test's HTTP
// server. The test writes config.json beside this file: the native host's name, the
// register emulator's port and the URL that receives the report. The test judges the
// report; this script only drives and records.

const kStepTimeoutMs = 20000;

function connectionParameters(port) {
  return '<Parameters><Parameter Name="ConnectType" Value="1"/>' +
         '<Parameter Name="TCP_Address" Value="127.0.0.1"/>' +
         `<Parameter Name="TCP_Port" Value="${port}"/>` +
         '<Parameter Name="TimeoutRequest" Value="3000"/></Parameters>';
}

const kShiftParameters =
    '<InputParameters><Parameters CashierName="Иванов И.И."/></InputParameters>';
const kSaleCheck =
    '<CheckPackage><Parameters CashierName="Иванов И.И." OperationType="1" ' +
    'TaxationSystem="0"/><Positions>' +
    '<FiscalString Name="Хлеб" Quantity="2" PriceWithDiscount="45.5" ' +
    'AmountWithDiscount="91" VATRate="10"/>' +
    '</Positions><Payments Cash="100"/></CheckPackage>';

// The native port with a queue of received messages.
class HostPort {
  constructor(name) {
    this.queue = [];
    this.waiter = null;
    this.disconnected = null;
    this.port = chrome.runtime.connectNative(name);
    this.port.onMessage.addListener((message) => {
      this.queue.push(message);
      this.wake();
    });
    this.port.onDisconnect.addListener(() => {
      this.disconnected = chrome.runtime.lastError ? chrome.runtime.lastError.message
                                                   : 'disconnected';
      this.wake();
    });
  }
  wake() {
    if (this.waiter) {
      const resolve = this.waiter;
      this.waiter = null;
      resolve();
    }
  }
  // The next message, or null when the host went away or stayed silent too long.
  async next(timeoutMs) {
    const deadline = Date.now() + timeoutMs;
    while (this.queue.length === 0) {
      if (this.disconnected !== null) return null;
      const left = deadline - Date.now();
      if (left <= 0) return null;
      await new Promise((resolve) => {
        this.waiter = resolve;
        setTimeout(resolve, left);
      });
    }
    return this.queue.shift();
  }
  post(message) { this.port.postMessage(message); }
}

async function run(config) {
  const report = {userAgent: navigator.userAgent, steps: [], error: null, disconnected: null};
  const host = new HostPort(config.hostName);
  let queryId = 100;

  // Sends one request and collects what arrives up to its answer: callbacks (type 15) come
  // first, then the answer of the given types. A request without answer collects nothing.
  async function step(name, request, answerTypes) {
    const record = {name: name, request: request, received: [], ms: 0};
    report.steps.push(record);
    const start = Date.now();
    host.post(request);
    if (answerTypes.length === 0) return null;
    for (;;) {
      const message = await host.next(kStepTimeoutMs);
      if (message === null) {
        throw new Error(`${name}: no answer (${host.disconnected || 'time-out'})`);
      }
      record.received.push(message);
      record.ms = Date.now() - start;
      if (answerTypes.includes(message.type)) return message;
    }
  }
  function call(name, clsId, method, params) {
    queryId += 1;
    return step(name, {type: 2, cls_id: clsId, query_id: queryId, method: method, params: params},
                [3, 11]);
  }

  // The answer when it is a result, else the run stops with what came instead.
  function result(message, name) {
    if (message.type !== 3 && message.type !== 5) {
      throw new Error(`${name}: ${JSON.stringify(message)}`);
    }
    return message;
  }

  try {
    await step('init', {type: 0, version: '8.3.25.1257', userAgent: navigator.userAgent}, [1]);
    const service = result(await step('describe', {type: 4, query_id: 1}, [5, 11]), 'describe');
    const serviceId = service.cls_id;
    await call('setLocale', serviceId, 'setLocale', ['ru_RU']);
    await call('loadAddIn', serviceId, 'loadAddIn', ['AddIn', 'ignored-location']);
    const created = result(
        await call('createInstance', serviceId, 'createInstance', ['AddIn.ZefaP_44']),
        'createInstance');
    const siteId = created.retVal.cls_id;
    await call('revision', siteId, 'callExt', ['GetInterfaceRevision']);
    await call('unknownMethod', siteId, 'callExt', ['NoSuchMethod']);
    const connected = await call('connect', siteId, 'callExt',
        ['ConnectEquipment', '', 'ФискальныйРегистратор',
         connectionParameters(config.registerPort)]);
    const deviceId = connected.type === 3 ? connected.params[1] : '';
    await call('openShift', siteId, 'callExt', ['OpenShift', deviceId, kShiftParameters, '']);
    const sale = await call('sale', siteId, 'callExt',
                            ['ProcessCheck', deviceId, false, kSaleCheck, '']);
    if (sale.type !== 3 || sale.retVal !== true) {
      await call('lastError', siteId, 'callExt', ['GetLastError', '']);
    }
    await call('disconnect', siteId, 'callExt', ['DisconnectEquipment', deviceId]);
    await call('done', siteId, 'done', []);
    await step('release', {type: 10, cls_id: siteId}, []);
    await step('quit', {type: 12}, []);
    // The host ends on quit; the browser then sees the port close.
    const extra = await host.next(10000);
    if (extra !== null) report.afterQuit = extra;
  } catch (e) {
    report.error = String(e && e.stack ? e.stack : e);
  }
  report.disconnected = host.disconnected;
  return report;
}

async function main() {
  let config = null;
  let report;
  try {
    config = await (await fetch(chrome.runtime.getURL('config.json'))).json();
    report = await run(config);
  } catch (e) {
    report = {error: 'extension: ' + String(e && e.stack ? e.stack : e), steps: []};
  }
  if (config !== null) {
    await fetch(config.reportUrl, {method: 'POST', headers: {'Content-Type': 'application/json'},
                                   body: JSON.stringify(report)});
  }
}

main();

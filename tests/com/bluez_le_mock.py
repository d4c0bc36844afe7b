'''BlueZ as an LE peripheral's host sees it, for the Bluetooth tests.

python-dbusmock's bluez5 template, whose adapters also offer GattManager1 and
LEAdvertisingManager1. Like BlueZ, both managers read what the registering
process exports (its GATT objects, its advertisement's properties) before they
answer, so a process that waits for the answer without serving its objects
never gets one. The test reads back what was registered and can make either
manager refuse.

Run: python3 -m dbusmock --system --template tests/com/bluez_le_mock.py
'''

import dbus

from dbusmock import mockobject
from dbusmock.templates import bluez5
# The Mock methods of the bluez5 template (AddDevice, ConnectDevice, ...).
from dbusmock.templates.bluez5 import *  # noqa: F401,F403 pylint: disable=wildcard-import,unused-wildcard-import

BUS_NAME = bluez5.BUS_NAME
MAIN_OBJ = bluez5.MAIN_OBJ
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True

MOCK_IFACE = bluez5.BLUEZ_MOCK_IFACE
GATT_MANAGER_IFACE = 'org.bluez.GattManager1'
ADVERTISING_MANAGER_IFACE = 'org.bluez.LEAdvertisingManager1'
GATT_SERVICE_IFACE = 'org.bluez.GattService1'
ADVERTISEMENT_IFACE = 'org.bluez.LEAdvertisement1'
OBJECT_MANAGER_IFACE = 'org.freedesktop.DBus.ObjectManager'


def _error(name, text):
    return dbus.exceptions.DBusException(text, name='org.bluez.Error.' + name)


class _Managers:
    '''The LE managers' methods; kept off the module level so that the template
    loader does not put them on the root object.'''

    @staticmethod
    @dbus.service.method(GATT_MANAGER_IFACE, in_signature='oa{sv}', out_signature='',
                         sender_keyword='sender', async_callbacks=('ok', 'err'))
    def RegisterApplication(adapter, path, _options, sender, ok, err):
        adapter.calls.append('RegisterApplication')
        if 'application' in adapter.refuse:
            err(_error('Failed', 'Refused by the test'))
            return
        if adapter.application is not None:
            err(_error('AlreadyExists', 'Already Exists'))
            return

        def received(objects):
            if not any(GATT_SERVICE_IFACE in interfaces for interfaces in objects.values()):
                err(_error('Failed', 'No service in the application'))
                return
            adapter.application = (str(sender), str(path), objects)
            ok()

        def failed(e):
            err(_error('Failed', 'Application unreadable: ' + str(e)))

        adapter.connection.call_async(sender, path, OBJECT_MANAGER_IFACE, 'GetManagedObjects', '', (),
                                      received, failed)

    @staticmethod
    @dbus.service.method(GATT_MANAGER_IFACE, in_signature='o', out_signature='')
    def UnregisterApplication(adapter, path):
        adapter.calls.append('UnregisterApplication')
        if adapter.application is None or adapter.application[1] != path:
            raise _error('DoesNotExist', 'Does Not Exist')
        adapter.application = None

    @staticmethod
    @dbus.service.method(ADVERTISING_MANAGER_IFACE, in_signature='oa{sv}', out_signature='',
                         sender_keyword='sender', async_callbacks=('ok', 'err'))
    def RegisterAdvertisement(adapter, path, _options, sender, ok, err):
        adapter.calls.append('RegisterAdvertisement')
        if 'advertisement' in adapter.refuse:
            err(_error('Failed', 'Refused by the test'))
            return
        if adapter.advertisement is not None:
            err(_error('AlreadyExists', 'Already Exists'))
            return

        def received(properties):
            if properties.get('Type') not in ('broadcast', 'peripheral'):
                err(_error('InvalidArguments', 'Invalid Arguments'))
                return
            adapter.advertisement = (str(sender), str(path), properties)
            adapter.advertisements += 1
            ok()

        def failed(e):
            err(_error('Failed', 'Advertisement unreadable: ' + str(e)))

        adapter.connection.call_async(sender, path, dbus.PROPERTIES_IFACE, 'GetAll', 's',
                                      (ADVERTISEMENT_IFACE,), received, failed)

    @staticmethod
    @dbus.service.method(ADVERTISING_MANAGER_IFACE, in_signature='o', out_signature='')
    def UnregisterAdvertisement(adapter, path):
        adapter.calls.append('UnregisterAdvertisement')
        if adapter.advertisement is None or adapter.advertisement[1] != path:
            raise _error('DoesNotExist', 'Does Not Exist')
        adapter.advertisement = None


def _adapter(device_name):
    path = '/org/bluez/' + device_name
    if path not in mockobject.objects:
        raise dbus.exceptions.DBusException('No adapter ' + device_name, name=MOCK_IFACE + '.NoSuchAdapter')
    return mockobject.objects[path]


@dbus.service.method(MOCK_IFACE, in_signature='ss', out_signature='s')
def AddAdapter(self, device_name, system_name):
    '''The bluez5 template's adapter, with the LE managers.'''
    path = bluez5.AddAdapter(self, device_name, system_name)
    adapter = mockobject.objects[path]
    adapter.refuse = set()
    adapter.application = None
    adapter.advertisement = None
    adapter.advertisements = 0
    adapter.calls = []
    for interface, name, in_signature, method in [
            (GATT_MANAGER_IFACE, 'RegisterApplication', 'oa{sv}', _Managers.RegisterApplication),
            (GATT_MANAGER_IFACE, 'UnregisterApplication', 'o', _Managers.UnregisterApplication),
            (ADVERTISING_MANAGER_IFACE, 'RegisterAdvertisement', 'oa{sv}', _Managers.RegisterAdvertisement),
            (ADVERTISING_MANAGER_IFACE, 'UnregisterAdvertisement', 'o', _Managers.UnregisterAdvertisement)]:
        adapter.methods.setdefault(interface, {})[name] = (in_signature, '', '', method)
    return path


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='soa{oa{sa{sv}}}')
def GetApplication(_self, device_name):
    '''Owner, root path and objects of the registered GATT application ('', '/', {} when none).'''
    application = _adapter(device_name).application
    if application is None:
        return ('', dbus.ObjectPath('/'), dbus.Dictionary({}, signature='oa{sa{sv}}'))
    return (application[0], dbus.ObjectPath(application[1]), application[2])


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='soa{sv}u')
def GetAdvertisement(_self, device_name):
    '''Owner, path and properties of the registered advertisement ('', '/', {} when none), and
    how many registrations succeeded so far.'''
    adapter = _adapter(device_name)
    advertisement = adapter.advertisement
    if advertisement is None:
        return ('', dbus.ObjectPath('/'), dbus.Dictionary({}, signature='sv'), adapter.advertisements)
    return (advertisement[0], dbus.ObjectPath(advertisement[1]), advertisement[2], adapter.advertisements)


@dbus.service.method(MOCK_IFACE, in_signature='ssb', out_signature='')
def Refuse(_self, device_name, what, refuse):
    '''Makes the manager of `what` ('application' or 'advertisement') refuse registrations.'''
    adapter = _adapter(device_name)
    if refuse:
        adapter.refuse.add(str(what))
    else:
        adapter.refuse.discard(str(what))


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='as')
def GetManagerCalls(_self, device_name):
    '''The methods of the LE managers called so far, in order.'''
    return dbus.Array(_adapter(device_name).calls, signature='s')


def load(mock, parameters):
    bluez5.load(mock, parameters)

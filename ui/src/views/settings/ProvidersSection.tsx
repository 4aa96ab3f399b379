// Upload providers: where uploads go and the credentials to get there, with a connection test.
import { Loader2, Plug, Plus } from 'lucide-react'
import { useEffect } from 'react'
import { BrandLogo } from '../../components/BrandLogo'
import { Menu } from '../../components/Menu'
import { Switch } from '../../components/Switch'
import { appStore, useApp, useNames, useT } from '../../page'
import { normalizeEndpoint } from '../../settings-model/endpoint'
import { providerTypeLabel } from '../../settings-model/names'
import { PROVIDER_SERVICES } from '../../settings-model/providerPresets'
import type { UploadProviderConfigFile } from '../../settings-model/types'
import type { ProviderChanges } from '../../store/settingsEdits'
import { Disclosure, Field, GroupHeading, RecordCard, SectionHeading, TextField } from './parts'
import { useSettingsView } from './settingsViewApi'

/** Services whose endpoint cannot be derived, so the form asks for it. */
const ENDPOINT_REQUIRED = new Set(['alibaba-oss', 'tencent-cos', 'minio', 's3-compatible'])

function ConnectionTest({ provider }: { provider: UploadProviderConfigFile }) {
  const t = useT()
  const view = useSettingsView()
  const status = useApp((s) => s.providerConnectionStatuses[provider.id] ?? 'idle')
  const message = useApp((s) => s.providerConnectionMessages[provider.id] ?? '')
  const resolved = view.resolved[provider.id]
  const test = async () => {
    const result = await appStore.getState().testProviderConnection(provider.id)
    if (result?.success) view.setResolved(provider.id, { endpoint: result.resolvedEndpoint, region: result.resolvedRegion })
  }
  return (
    <div className="flex flex-col gap-2 border-t border-app-border pt-3">
      <div className="flex items-center gap-3">
        <button type="button" className="btn btn-secondary shrink-0" disabled={status === 'testing'} onClick={() => void test()}>
          {status === 'testing' ? <Loader2 size={13} className="spin" /> : <Plug size={13} />}
          {status === 'testing' ? t('settings.providers.testingConnection') : t('settings.providers.testConnection')}
        </button>
        {status === 'success' || status === 'error' ? (
          <span data-testid="connection-result" className={`min-w-0 text-[12.5px] ${status === 'success' ? 'tone-accent' : 'tone-danger'}`}>
            {status === 'success' ? t('settings.providers.testSuccessPrefix') : t('settings.providers.testErrorPrefix')}: {message}
          </span>
        ) : null}
      </div>
      {status === 'success' && resolved ? (
        <span data-testid="connection-resolved" className="font-mono text-[11.5px] text-app-text-muted">
          {t('settings.providers.resolvedConfig', { endpoint: resolved.endpoint || '-', region: resolved.region || '-' })}
        </span>
      ) : null}
    </div>
  )
}

function settleEndpoint(providerId: string) {
  const current = appStore.getState().providers.find((p) => p.id === providerId)
  if (current && normalizeEndpoint(current.endpoint) !== current.endpoint)
    void appStore.getState().updateProvider(providerId, { endpoint: normalizeEndpoint(current.endpoint) })
}

/**
 * Keeps the address as typed; its scheme is settled when the field is left, or when it goes away
 * while still focused (the settings file always gets the settled form).
 */
function EndpointField({ id, providerId }: { id: string; providerId: string }) {
  const endpoint = useApp((s) => s.providers.find((p) => p.id === providerId)?.endpoint ?? '')
  useEffect(() => () => settleEndpoint(providerId), [providerId])
  return (
    <TextField id={id} value={endpoint} mono onBlur={() => settleEndpoint(providerId)}
      onChange={(value) => void appStore.getState().updateProvider(providerId, { endpoint: value })} />
  )
}

function ProviderForm({ provider }: { provider: UploadProviderConfigFile }) {
  const t = useT()
  const update = (changes: ProviderChanges) => void appStore.getState().updateProvider(provider.id, changes)
  const p = (key: string) => t(`settings.providers.${key}`)
  const field = (name: string) => `provider-${provider.id}-${name}`
  const r2 = provider.type === 'cloudflare-r2'
  const text = (name: keyof ProviderChanges & string, secret = false) => (
    <TextField id={field(name)} value={String(provider[name])} secret={secret} mono={name !== 'name'} onChange={(value) => update({ [name]: value })} />
  )
  const regionAndEndpoint = (badges: boolean) => (
    <>
      <Field title={p('regionTitle')} description={p('regionDescription')} badge={badges ? 'required' : undefined} htmlFor={field('region')}>
        {text('region')}
      </Field>
      <Field title={p('endpointTitle')} description={p('endpointDescription')} htmlFor={field('endpoint')}
        badge={badges ? (ENDPOINT_REQUIRED.has(provider.preset) ? 'required' : 'optional') : undefined}>
        <EndpointField id={field('endpoint')} providerId={provider.id} />
      </Field>
    </>
  )

  return (
    <>
      <Field title={p('nameTitle')} description={p('nameDescription')} badge="required" htmlFor={field('name')}>
        {text('name')}
      </Field>
      <GroupHeading title={p('requiredSectionTitle')} description={p('requiredSectionDescription')} />
      {r2 ? (
        <Field title={p('accountIdTitle')} description={p('accountIdDescription')} badge="required" htmlFor={field('accountId')}>
          {text('accountId')}
        </Field>
      ) : null}
      <Field title={p('bucketTitle')} description={p('bucketDescription')} badge="required" htmlFor={field('bucket')}>
        {text('bucket')}
      </Field>
      <div className="grid grid-cols-2 gap-4">
        <Field title={p('accessKeyIdTitle')} description={p('accessKeyIdDescription')} badge="required" htmlFor={field('accessKeyId')}>
          {text('accessKeyId')}
        </Field>
        <Field title={p('secretAccessKeyTitle')} description={p('secretAccessKeyDescription')} badge="required" htmlFor={field('secretAccessKey')}>
          {text('secretAccessKey', true)}
          {provider.secretAccessKey.trim() === '' ? (
            <p data-testid="secret-missing" className="text-[12px] tone-warning">
              {p('secretMissing')}
            </p>
          ) : null}
        </Field>
      </div>
      <Field title={p('sessionTokenTitle')} description={p('sessionTokenDescription')} badge="optional" htmlFor={field('sessionToken')}>
        {text('sessionToken', true)}
      </Field>
      <Field title={p('publicBaseUrlTitle')} description={p('publicBaseUrlDescription')} badge="optional" htmlFor={field('publicBaseUrl')}>
        {text('publicBaseUrl')}
      </Field>
      {r2 ? null : (
        <>
          <GroupHeading title={p('requiredSectionTitle')} description={p('connectionSectionDescription')} />
          {regionAndEndpoint(true)}
        </>
      )}
      <Disclosure title={p('advancedTitle')} description={p('advancedDescription')} badge="optional">
        <Field title={p('pathPrefixTitle')} description={p('pathPrefixDescription')} htmlFor={field('pathPrefix')}>
          {text('pathPrefix')}
        </Field>
        <Field title={p('forcePathStyleTitle')} description={p('forcePathStyleDescription')}>
          <div className="flex items-center gap-2.5">
            <Switch checked={provider.forcePathStyle} onChange={(forcePathStyle) => update({ forcePathStyle })} label={p('forcePathStyleTitle')} />
            <span className="text-[12.5px]">{p('forcePathStyleTitle')}</span>
          </div>
        </Field>
        {r2 ? regionAndEndpoint(false) : null}
      </Disclosure>
      <ConnectionTest provider={provider} />
    </>
  )
}

export function ProvidersSection() {
  const t = useT()
  const names = useNames()
  const providers = useApp((s) => s.providers)
  const view = useSettingsView()
  const store = appStore.getState()

  return (
    <div className="flex flex-col gap-4">
      <SectionHeading
        title={t('settings.sections.providers')}
        description={t('settings.providers.description')}
        action={
          <Menu
            label={t('settings.providers.addProvider')}
            trigger={
              <button type="button" className="btn btn-primary">
                <Plus size={14} />
                {t('settings.providers.addProvider')}
              </button>
            }
            items={PROVIDER_SERVICES.map((service) => ({
              key: service.preset,
              label: service.label,
              description: t(service.descriptionKey),
              icon: <BrandLogo preset={service.preset} size={14} />,
              onSelect: () => view.created('provider', store.createProvider(service.preset)),
            }))}
          />
        }
      />
      {providers.length === 0 ? (
        <div data-testid="providers-empty" className="rounded-md border border-dashed border-app-border-strong px-4 py-8 text-center text-app-text-muted">
          {t('settings.providers.empty')}
        </div>
      ) : null}
      <div className="flex flex-col gap-2.5">
        {providers.map((provider) => (
          <RecordCard
            key={provider.id}
            kind="provider"
            id={provider.id}
            leading={<BrandLogo preset={provider.preset} />}
            title={provider.name}
            subtitle={`${providerTypeLabel(provider.type, names)} · ${provider.bucket || t('settings.providers.bucketUnset')}`}
            expanded={view.expanded.provider === provider.id}
            onToggle={() => {
              if (view.expanded.provider !== provider.id) void store.selectProvider(provider.id)
              view.toggle('provider', provider.id)
            }}
            onDelete={() => view.requestDelete('provider', provider.id)}
          >
            <ProviderForm provider={provider} />
          </RecordCard>
        ))}
      </div>
    </div>
  )
}

// The storage services a new provider can start from, with the values each one needs.
import type { ProviderPreset, ProviderType, UploadProviderConfigFile } from './types'

export interface ProviderService {
  preset: ProviderPreset
  /** Shown in the add menu and as the brand mark's name. */
  label: string
  /** Catalogue key of the add menu's description. */
  descriptionKey: string
  type: ProviderType
  /** New providers are called this, a space and their number. */
  nameWord: string
  region: string
  endpoint: string
  forcePathStyle: boolean
}

export const PROVIDER_SERVICES: readonly ProviderService[] = [
  { preset: 'cloudflare-r2', label: 'Cloudflare R2', descriptionKey: 'settings.providers.presetR2', type: 'cloudflare-r2',
    nameWord: 'Cloudflare R2', region: 'auto', endpoint: '', forcePathStyle: true },
  { preset: 'aws-s3', label: 'AWS S3', descriptionKey: 'settings.providers.presetS3', type: 'aws-s3',
    nameWord: 'AWS S3', region: 'us-east-1', endpoint: '', forcePathStyle: false },
  { preset: 'alibaba-oss', label: 'Alibaba OSS', descriptionKey: 'settings.providers.presetOss', type: 's3-compatible',
    nameWord: 'Alibaba OSS', region: 'cn-hangzhou', endpoint: 'https://oss-cn-hangzhou.aliyuncs.com', forcePathStyle: false },
  { preset: 'tencent-cos', label: 'Tencent COS', descriptionKey: 'settings.providers.presetCos', type: 's3-compatible',
    nameWord: 'Tencent COS', region: 'ap-shanghai', endpoint: 'https://cos.ap-shanghai.myqcloud.com', forcePathStyle: true },
  { preset: 'minio', label: 'MinIO', descriptionKey: 'settings.providers.presetMinio', type: 's3-compatible',
    nameWord: 'MinIO', region: 'us-east-1', endpoint: 'http://127.0.0.1:9000', forcePathStyle: true },
  { preset: 's3-compatible', label: 'S3-Compatible', descriptionKey: 'settings.providers.presetGenericS3', type: 's3-compatible',
    nameWord: 'S3 Compatible', region: 'us-east-1', endpoint: '', forcePathStyle: true },
]

export function providerService(preset: string): ProviderService {
  return PROVIDER_SERVICES.find((s) => s.preset === preset) ?? PROVIDER_SERVICES.at(-1)!
}

/** A provider of that service, numbered after the ones that exist. */
export function newProvider(id: string, preset: ProviderPreset, existing: number): UploadProviderConfigFile {
  const service = providerService(preset)
  return {
    id,
    name: `${service.nameWord} ${existing + 1}`,
    type: service.type,
    preset: service.preset,
    accountId: '',
    bucket: '',
    region: service.region,
    endpoint: service.endpoint,
    accessKeyId: '',
    secretAccessKey: '',
    sessionToken: '',
    publicBaseUrl: '',
    pathPrefix: '',
    forcePathStyle: service.forcePathStyle,
  }
}
